// The per-user settings store, shaped after the registry: a key path under
// the current user's root, 32-bit integer and text values by name, kept in QSettings'
// native per-user store of the organisation "Fotavo" (~/.config/Fotavo/
// Fotavo.conf) with the key path as a group.
//
// Tests move the store with QSettings::setPath(NativeFormat, UserScope, folder).
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

class TRegistry {
public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key such as "SOFTWARE\\Fotavo"; with canCreate an absent key is
  // made. False when the key is absent and may not be made, or when the store
  // cannot be read; the values then read as absent and writes fail.
  bool OpenKey(const QString& key, bool canCreate);
  // Flushes the open key's changes; raises Exception when they cannot be kept.
  void CloseKey();

  bool ValueExists(const QString& name) const;
  // Raises "Invalid data type for '<name>'" unless the value is a 32-bit integer.
  int ReadInteger(const QString& name) const;
  // Writes through at once; raises "Failed to set data for '<name>'" when the
  // value cannot be stored.
  void WriteInteger(const QString& name, int value);
  // Text values (a folder, an album's name, a window's geometry); reading
  // raises as ReadInteger does unless the value is text.
  QString ReadString(const QString& name) const;
  void WriteString(const QString& name, const QString& value);

private:
  // Stores the value and syncs the store; raises when either fails.
  void WriteValue(const QString& name, const QVariant& value);

  std::unique_ptr<QSettings> m_Store;
};
