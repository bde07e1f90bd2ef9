/*
 * Sets up what the window tests share and takes it down in reverse order. SetUp points the
 * settings and the thumbnail cache into the test's scratch folder before it builds a catalogue
 * there, then starts a 5 ms timer that records and answers message boxes. TearDown turns each
 * message left untaken into a failure, so a test that expects a box must call TakeMessages.
 */
#include "common/window_test.h"

#include "catalogue/Catalogue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cstring>
#include <utility>

MessageBoxCatcher::MessageBoxCatcher()
{
  connect(&m_Timer, &QTimer::timeout, this, &MessageBoxCatcher::Answer);
  m_Timer.start(5);
}

void MessageBoxCatcher::Answer()
{
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A modal box runs an event loop of its own, in which the timer still fires. Hidden boxes are
    // skipped, so one already answered is not recorded again.
    auto* box = qobject_cast<QMessageBox*>(window);
    if (!box || !box->isVisible())
      continue;
    ShownMessage shown{box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
    for (QAbstractButton* button : box->buttons())
      shown.buttonTexts.insert(box->standardButton(button), button->text());
    Messages.push_back(shown);
    // A box without the chosen button gets OK, not its own default; one with neither is rejected.
    QAbstractButton* answer = m_Answer ? box->button(*m_Answer) : box->defaultButton();
    if (!answer)
      answer = box->button(QMessageBox::Ok);
    if (answer)
      answer->click();
    else
      box->reject();
  }
}

void WindowTest::SetUp()
{
  ASSERT_TRUE(m_Dir.isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Path(QStringLiteral("config")));
  // The shared thumbnail cache of this test alone, never the user's.
  qputenv("XDG_CACHE_HOME", Path(QStringLiteral("cache")).toUtf8());
  FreshCatalogue();
  m_Boxes = std::make_unique<MessageBoxCatcher>();
}

void WindowTest::TearDown()
{
  for (const ShownMessage& message : m_Boxes->Messages)
    ADD_FAILURE() << "unexpected message box: " << message.text.toStdString();
  m_Boxes.reset();
  UseCatalogue(nullptr);
  m_Catalogue.reset();
}

void WindowTest::FreshCatalogue()
{
  // Detached first, because the assignment below destroys the old catalogue object.
  UseCatalogue(nullptr);
  m_Catalogue = std::make_unique<AlbumDB>(m_Dir.path().toStdString());
  UseCatalogue(m_Catalogue.get());
}

QVector<ShownMessage> WindowTest::TakeMessages()
{
  return std::exchange(m_Boxes->Messages, {});
}

QVariant WindowTest::Stored(const QString& name) const
{
  QSettings store(StoreFile(), QSettings::IniFormat);
  return store.value(QStringLiteral("SOFTWARE/Fotavo/") + name);
}

void WindowTest::Store(const QString& name, const QVariant& value) const
{
  QSettings store(StoreFile(), QSettings::IniFormat);
  store.setValue(QStringLiteral("SOFTWARE/Fotavo/") + name, value);
  // Forces the write now, so that status() can report a failure of it.
  store.sync();
  ASSERT_EQ(store.status(), QSettings::NoError);
}

void WindowTest::BlockStore() const
{
  const QString folder = Path(QStringLiteral("config/Fotavo"));
  QDir(folder).removeRecursively();
  QDir().mkpath(Path(QStringLiteral("config")));
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

void WindowTest::UnblockStore() const
{
  QFile::remove(Path(QStringLiteral("config/Fotavo")));
}

std::vector<std::string> AlbumPictures(const char* name)
{
  return Catalogue().Pictures(name);
}

QByteArray CatalogueBytes(const char* magic, int version)
{
  // 24 bytes of header and 8 slots of 260 make 2104; whatever is not written below stays zero.
  QByteArray bytes(24 + 8 * 260, '\0');
  std::memcpy(bytes.data(), magic, std::min<std::size_t>(std::strlen(magic) + 1, 8));
  auto put = [&](int offset, int value) {
    // Lowest byte first on any host: 260 would be stored as 04 01 00 00.
    for (int i = 0; i < 4; ++i)
      bytes[offset + i] = char((unsigned(value) >> (8 * i)) & 0xff);
  };
  put(12, version);
  put(16, 0);
  put(20, 8);
  return bytes;
}
