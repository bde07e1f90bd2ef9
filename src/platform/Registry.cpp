#include "platform/Registry.h"

#include "platform/Exception.h"

#include <QSettings>

#include <cstdint>

namespace {

[[noreturn]] void RaiseForValue(const char* format, const QString& name)
{
  throw Exception(QString::fromLatin1(format).arg(name).toStdString());
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
  // A destructor cannot report; the callers that care close the key first.
  if (m_Store)
    m_Store->sync();
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
  CloseKey();
  auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Fotavo"),
                                           QStringLiteral("Fotavo"));
  // Only the user's own store counts, as only HKEY_CURRENT_USER does.
  store->setFallbacksEnabled(false);
  QString group = key;
  group.replace(QLatin1Char('\\'), QLatin1Char('/'));
  store->beginGroup(group);
  // A store that cannot be read is a key that cannot be opened; writes to it
  // then fail with the value's name. An empty key cannot be kept in a
  // settings file: it comes into being with its first value, so a key
  // without values counts as absent.
  if (store->status() != QSettings::NoError || (!canCreate && store->allKeys().isEmpty()))
    return false;
  m_Store = std::move(store);
  return true;
}

void TRegistry::CloseKey()
{
  if (!m_Store)
    return;
  m_Store->sync();
  m_Store.reset();
}

bool TRegistry::ValueExists(const QString& name) const
{
  return m_Store && m_Store->contains(name);
}

int TRegistry::ReadInteger(const QString& name) const
{
  if (!m_Store)
    RaiseForValue("Invalid data type for '%1'", name);
  const QVariant value = m_Store->value(name);
  // A settings file keeps every number as text; one that reads back as a
  // 32-bit integer is an integer value.
  bool ok = false;
  int result = 0;
  if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::LongLong) {
    const qlonglong wide = value.toLongLong(&ok);
    ok = ok && wide >= INT32_MIN && wide <= INT32_MAX;
    result = int(wide);
  } else if (value.typeId() == QMetaType::QString) {
    result = value.toString().toInt(&ok, 10);
  }
  if (!ok)
    RaiseForValue("Invalid data type for '%1'", name);
  return result;
}

void TRegistry::WriteValue(const QString& name, const QVariant& value)
{
  if (!m_Store)
    RaiseForValue("Failed to set data for '%1'", name);
  m_Store->setValue(name, value);
  m_Store->sync();
  if (m_Store->status() != QSettings::NoError)
    RaiseForValue("Failed to set data for '%1'", name);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
  WriteValue(name, value);
}

QString TRegistry::ReadString(const QString& name) const
{
  if (!m_Store)
    RaiseForValue("Invalid data type for '%1'", name);
  const QVariant value = m_Store->value(name);
  if (value.typeId() != QMetaType::QString)
    RaiseForValue("Invalid data type for '%1'", name);
  return value.toString();
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
  WriteValue(name, value);
}
