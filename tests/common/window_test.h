// What the window and dialog tests share: a scratch folder for the
// catalogue and the settings store, and a catcher that answers message boxes.
#pragma once

#include "catalogue/Albumdb.h"

#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ShownMessage {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  // What each button reads, as the user sees it.
  QMap<QMessageBox::StandardButton, QString> buttonTexts = {};
};

// While it lives, every message box that opens is recorded and closed with
// its default button (or OK), so that modal boxes do not stop a test.
class MessageBoxCatcher : public QObject {
  Q_OBJECT
public:
  MessageBoxCatcher();
  // From now on boxes are answered with this button where they have it.
  void AnswerWith(QMessageBox::StandardButton button) { m_Answer = button; }
  QVector<ShownMessage> Messages;

private:
  void Answer();
  QTimer m_Timer;
  std::optional<QMessageBox::StandardButton> m_Answer;
};

// Each test gets its own folder: album.db lives in it and the settings store
// in config/. Message boxes are answered throughout; a test takes those it
// expects, and any other fails it.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new catalogue object on the folder, as a new run of the program has.
  void FreshCatalogue();
  QVector<ShownMessage> TakeMessages();

  QString Path(const QString& name) const { return m_Dir.path() + QLatin1Char('/') + name; }
  QString StoreFile() const { return Path(QStringLiteral("config/Fotavo/Fotavo.conf")); }
  // The settings as they are on disk, read by a store of its own.
  QVariant Stored(const QString& name) const;
  void Store(const QString& name, const QVariant& value) const;
  // Makes the store's file impossible to write: a plain file stands where
  // its folder must be.
  void BlockStore() const;
  void UnblockStore() const;

  QTemporaryDir m_Dir;
  std::unique_ptr<AlbumDB> m_Catalogue;
  std::unique_ptr<MessageBoxCatcher> m_Boxes;
};

// An empty catalogue of eight slots with the given magic and version.
QByteArray CatalogueBytes(const char* magic, int version);
// The paths of the catalogue's album of that name, in order.
std::vector<std::string> AlbumPictures(const char* name);
