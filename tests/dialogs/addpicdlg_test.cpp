// The add-pictures dialog: its file browser, the selection, the preview and
// the commit into a new or an open album, driven through its real controls.
#include "common/addpicdlg_fixture.h"

#include "catalogue/Catalogue.h"
#include "dialogs/ImageEx.h"
#include "display/planydec.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>

#include <string>

namespace addpicdlg_test {

using namespace addpicdlg_fixture;

class AddPicDlgTest : public AddPicDlgFixture {};

TEST_F(AddPicDlgTest, LaysOutEveryControl)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("pictures"));
  Picture(QStringLiteral("pictures/a.png"));
  for (const std::string& target : {std::string(), std::string("假期")}) {
    SCOPED_TRACE(target);
    auto dialog = Open(folder, target);
    EXPECT_EQ(dialog->windowTitle(),
              target.empty() ? Str(StrChoosePictures) : Str(StrAddPicturesTo) + QString::fromStdString(target));
    EXPECT_EQ(dialog->size(), QSize(574, 367));
    EXPECT_EQ(dialog->frameGeometry().center(), dialog->screen()->availableGeometry().center());
    EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    const struct {
      const char* name;
      QRect place;
    } places[] = {
      {"Label2", {14, 12, 171, 14}},
      {"DriveComboBox", {12, 27, 173, 18}},
      {"DirectoryListBox", {12, 48, 173, 129}},
      {"FileListBox", {12, 180, 173, 137}},
      {"Select", {16, 324, 165, 25}},
      {"Label3", {197, 12, 164, 14}},
      {"SelectedList", {196, 28, 173, 289}},
      {"Remove", {200, 324, 75, 25}},
      {"Clear", {284, 324, 75, 25}},
      {"FileName", {380, 12, 177, 14}},
      {"Panel1", {381, 28, 177, 177}},
      {"PrevImage", {4, 4, 169, 169}},
      {"PicInfo", {383, 208, 174, 14}},
      {"Cancel", {384, 324, 75, 25}},
      {"Create", {476, 324, 75, 25}},
      {"Bevel1", {8, 8, 181, 349}},
      {"Bevel2", {192, 8, 181, 349}},
      {"Bevel3", {376, 8, 189, 217}},
      {"Bevel4", {376, 232, 189, 125}},
      {"Bevel5", {12, 320, 173, 33}},
      {"Bevel6", {196, 320, 173, 33}},
      {"PathLabel", {384, 240, 173, 14}},
      {"PathEdit", {384, 256, 173, 20}},
    };
    for (const auto& p : places) {
      auto* control = dialog->findChild<QWidget*>(QLatin1String(p.name));
      ASSERT_NE(control, nullptr) << p.name;
      EXPECT_EQ(control->geometry(), p.place) << p.name;
    }
    EXPECT_EQ(dialog->PrevImage->parentWidget(), dialog->Panel1);
    EXPECT_EQ(dialog->Label2->text(), QStringLiteral("选择图片文件："));
    EXPECT_EQ(dialog->Label3->text(), QStringLiteral("已选择的图片："));
    EXPECT_EQ(dialog->Select->text(), QStringLiteral("加入到相册 >>"));
    // Hints are off throughout the program; an English one would be the only
    // one.
    EXPECT_TRUE(dialog->Select->toolTip().isEmpty());
    EXPECT_EQ(dialog->Remove->text(), QStringLiteral("删除"));
    EXPECT_EQ(dialog->Clear->text(), QStringLiteral("清空"));
    EXPECT_EQ(dialog->Cancel->text(), QStringLiteral("放弃"));
    EXPECT_EQ(dialog->Create->text(), QStringLiteral("完成"));
    EXPECT_FALSE(dialog->Select->isEnabled());
    EXPECT_FALSE(dialog->Remove->isEnabled());
    EXPECT_FALSE(dialog->Clear->isEnabled());
    EXPECT_EQ(dialog->PrevImage->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(dialog->PrevImage->Brush().color(), dialog->palette().color(QPalette::Button));
    // The thirteen patterns and the other formats the program reads.
    EXPECT_EQ(dialog->FileListBox->Mask(),
              QStringLiteral("*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.eps;*.tga;*.pct;*.wmf;*.emf;"
                             "*.tiff;*.psd;*.pcx;*.pgm;*.ppm;*.pict;*.webp;*.heic;*.heif;*.avif;*.jxl;*.dng;*.cr2;"
                             "*.cr3;*.nef;*.arw;*.orf;*.rw2;*.raf;*.pef"));
    const QWidget* order[] = {dialog->DriveComboBox, dialog->DirectoryListBox, dialog->FileListBox,
                              dialog->SelectedList,  dialog->Create,           dialog->Remove,
                              dialog->Clear,         dialog->Select,           dialog->Cancel};
    // Disabled buttons take no focus; here the order of all is wanted.
    for (QPushButton* button : {dialog->Remove, dialog->Clear, dialog->Select})
      button->setEnabled(true);
    dialog->DriveComboBox->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
  }
}

TEST_F(AddPicDlgTest, BrowserFollowsTheFolderAndMatchesExtensionsInAnyCase)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("camera"));
  for (const char* name : {"IMG_0001.JPG", "b.png", "c.Tiff", "d.psd", "e.WMF", "f.pgm", "g.PCX", "h.pict", "i.webp",
                           "IMG_0002.HEIC", "k.heif", "l.Avif", "m.JXL", "n.cr2"})
    Picture(QStringLiteral("camera/") + QLatin1String(name));
  // A Sigma raw is one LibRaw reads, but not a type we list.
  for (const char* other : {"notes.txt", "raw.x3f"}) {
    QFile file(folder + '/' + QLatin1String(other));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  Picture(QStringLiteral("camera/sub/inner.png"));
  auto dialog = Open(folder);
  EXPECT_EQ(Texts(dialog->FileListBox),
            (QStringList{"b.png", "c.Tiff", "d.psd", "e.WMF", "f.pgm", "g.PCX", "h.pict", "i.webp", "IMG_0001.JPG",
                         "IMG_0002.HEIC", "k.heif", "l.Avif", "m.JXL", "n.cr2"}));
  EXPECT_EQ(QDir::currentPath(), QDir(folder).absolutePath());
  // The drive chooser has the home folder and the volume the folder is on.
  EXPECT_EQ(dialog->DriveComboBox->itemData(0).toString(), QDir::homePath());
  EXPECT_TRUE(QDir(folder).absolutePath().startsWith(dialog->DriveComboBox->Drive()));

  ClickRow(dialog->FileListBox, 0);
  EXPECT_TRUE(dialog->Select->isEnabled());
  EXPECT_TRUE(dialog->PrevImage->HasPicture());
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("b.png"));
  EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("60 x 40 x 32b"));

  // Into the sub-folder with a double-click: the file list follows, the
  // preview and Select are reset.
  const int sub = RowOf(dialog->DirectoryListBox, QStringLiteral("sub"));
  ASSERT_GE(sub, 0);
  ClickRow(dialog->DirectoryListBox, sub, true);
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), QDir(folder + QStringLiteral("/sub")).absolutePath());
  EXPECT_EQ(Texts(dialog->FileListBox), QStringList{"inner.png"});
  EXPECT_FALSE(dialog->Select->isEnabled());
  EXPECT_FALSE(dialog->PrevImage->HasPicture());
  EXPECT_EQ(dialog->FileName->text(), QString());
  // And back up through the parent's entry.
  ClickRow(dialog->DirectoryListBox, RowOf(dialog->DirectoryListBox, QStringLiteral("camera")), true);
  EXPECT_EQ(dialog->FileListBox->count(), 14);
}

// The mask keeps the classic thirteen patterns first and in their order, and
// lists every extension of the decoders' format list once: a format added to
// the list reaches the file list without a second place to write it.
TEST(AddPicDlgMask, ClassicPatternsFirstThenEveryFormatOfTheList)
{
  const QString classic =
    QStringLiteral("*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.eps;*.tga;*.pct;*.wmf;*.emf");
  const QString& mask = TAddPictureDlg::FileMask;
  EXPECT_TRUE(mask == classic || mask.startsWith(classic + QLatin1Char(';'))) << mask.toStdString();

  const QStringList patterns = mask.split(QLatin1Char(';'));
  EXPECT_EQ(QSet<QString>(patterns.begin(), patterns.end()).size(), patterns.size()) << "a pattern listed twice";
  QStringList expected = {QStringLiteral("*.wmf"), QStringLiteral("*.emf")};  // recognised only to be refused
  for (const std::string& extension : PLFileExtensions())
    expected.append(QStringLiteral("*.") + QString::fromStdString(extension));
  QStringList sortedPatterns = patterns, sortedExpected = expected;
  sortedPatterns.sort();
  sortedExpected.sort();
  EXPECT_EQ(sortedPatterns, sortedExpected);
}

TEST_F(AddPicDlgTest, SelectAddsOnceAndMovesOnToTheEnd)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  Picture(QStringLiteral("p/a.png"), {30, 30});
  Picture(QStringLiteral("p/A.PNG"), {40, 30});
  Picture(QStringLiteral("p/c.png"), {50, 30});
  auto dialog = Open(folder);
  ASSERT_EQ(Texts(dialog->FileListBox), (QStringList{"a.png", "A.PNG", "c.png"}));
  ClickRow(dialog->FileListBox, 0);
  QTest::mouseClick(dialog->Select, Qt::LeftButton);
  // A path that differs only in letter case is not added, but Select moves on.
  EXPECT_EQ(dialog->FileListBox->currentRow(), 1);
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("A.PNG"));
  QTest::mouseClick(dialog->Select, Qt::LeftButton);
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("c.png"));
  EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("50 x 30 x 32b"));
  QTest::mouseClick(dialog->Select, Qt::LeftButton);
  EXPECT_EQ(Chosen(*dialog), (QStringList{folder + "/a.png", folder + "/c.png"}));
  // After the last file nothing is selected, the preview is empty and
  // Select stays enabled (it adds nothing then).
  EXPECT_TRUE(dialog->FileListBox->selectedItems().isEmpty());
  EXPECT_FALSE(dialog->PrevImage->HasPicture());
  EXPECT_EQ(dialog->FileName->text(), QString());
  EXPECT_EQ(dialog->PicInfo->text(), QString());
  EXPECT_TRUE(dialog->Select->isEnabled());
  QTest::mouseClick(dialog->Select, Qt::LeftButton);
  EXPECT_EQ(dialog->SelectedList->count(), 2);
  // A double-click on a chosen file adds nothing either.
  ClickRow(dialog->FileListBox, 2, true);
  EXPECT_EQ(dialog->SelectedList->count(), 2);
}

TEST_F(AddPicDlgTest, RemoveAndClearFollowTheSelection)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  for (const char* name : {"a.png", "b.png", "c.png"})
    Picture(QStringLiteral("p/") + QLatin1String(name));
  auto dialog = Open(folder);
  Choose(*dialog, {"a.png", "b.png"});
  EXPECT_TRUE(dialog->Clear->isEnabled());
  EXPECT_FALSE(dialog->Remove->isEnabled());
  ClickRow(dialog->SelectedList, 0);
  EXPECT_TRUE(dialog->Remove->isEnabled());
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("a.png"));
  QTest::mouseClick(dialog->Remove, Qt::LeftButton);
  EXPECT_EQ(Chosen(*dialog), QStringList{folder + "/b.png"});
  EXPECT_FALSE(dialog->Remove->isEnabled());
  EXPECT_TRUE(dialog->Clear->isEnabled());
  // The preview stays as it was.
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("a.png"));
  ClickRow(dialog->SelectedList, 0);
  QTest::mouseClick(dialog->Remove, Qt::LeftButton);
  EXPECT_EQ(dialog->SelectedList->count(), 0);
  EXPECT_FALSE(dialog->Remove->isEnabled());
  EXPECT_FALSE(dialog->Clear->isEnabled());

  Choose(*dialog, {"a.png", "b.png", "c.png"});
  ClickRow(dialog->SelectedList, 1);
  QTest::mouseClick(dialog->Clear, Qt::LeftButton);
  EXPECT_EQ(dialog->SelectedList->count(), 0);
  EXPECT_FALSE(dialog->Remove->isEnabled());
  EXPECT_FALSE(dialog->Clear->isEnabled());
}

TEST_F(AddPicDlgTest, ArrowKeysInTheChosenListPreviewAndEnableRemove)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  const QStringList names{"a.png", "b.png", "c.png"};
  for (int i = 0; i < names.size(); ++i)
    Picture(QStringLiteral("p/") + names[i], {40 + 10 * i, 30});
  auto dialog = Open(folder);
  Choose(*dialog, names);
  ASSERT_EQ(dialog->SelectedList->count(), 3);
  EXPECT_FALSE(dialog->Remove->isEnabled());
  // The keyboard's cursor on the last entry, nothing selected yet.
  dialog->SelectedList->setCurrentRow(2, QItemSelectionModel::NoUpdate);
  dialog->SelectedList->setFocus();
  const struct {
    Qt::Key key;
    int row;
  } steps[] = {{Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.key == Qt::Key_Up ? "up to " : "down to ") << step.row);
    QTest::keyClick(dialog->SelectedList, step.key);
    EXPECT_EQ(dialog->SelectedList->currentRow(), step.row);
    EXPECT_EQ(dialog->FileName->text(), names[step.row]);
    EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("%1 x 30 x 32b").arg(40 + 10 * step.row));
    EXPECT_TRUE(dialog->Remove->isEnabled());
  }
  // Remove takes the entry the keys chose, and the preview stays on it.
  QTest::mouseClick(dialog->Remove, Qt::LeftButton);
  EXPECT_EQ(Chosen(*dialog), (QStringList{folder + "/a.png", folder + "/c.png"}));
  EXPECT_FALSE(dialog->Remove->isEnabled());
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("b.png"));
  // A click on the entry that is already selected shows it again after the
  // file list showed another file.
  ClickRow(dialog->SelectedList, 0);
  ClickRow(dialog->FileListBox, 1);
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("b.png"));
  ClickRow(dialog->SelectedList, 0);
  EXPECT_EQ(dialog->FileName->text(), QStringLiteral("a.png"));
  EXPECT_TRUE(dialog->Remove->isEnabled());
  EXPECT_TRUE(TakeMessages().isEmpty());
}

// The window manager's close (the close box, Alt+F4) asks as Cancel does.
TEST_F(AddPicDlgTest, ClosingTheWindowAsksAsCancelDoes)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  Picture(QStringLiteral("p/a.png"));
  const struct {
    const char* what;
    bool chosen;
    QMessageBox::StandardButton answer;
    bool closes;
  } cases[] = {
    {"nothing chosen", false, QMessageBox::NoButton, true},
    {"answered No", true, QMessageBox::No, false},
    {"default answer", true, QMessageBox::NoButton, false},
    {"answered Yes", true, QMessageBox::Yes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = Open(folder);
    if (c.chosen)
      Choose(*dialog, {"a.png"});
    m_Boxes->AnswerWith(c.answer);
    EXPECT_EQ(dialog->close(), c.closes);
    EXPECT_EQ(dialog->isVisible(), !c.closes);
    EXPECT_EQ(dialog->SelectedList->count(), c.chosen ? 1 : 0);
    if (c.closes) {
      EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), c.chosen ? 1 : 0);
    if (c.chosen) {
      EXPECT_EQ(shown[0].title, Str(StrAppTitle));
      EXPECT_EQ(shown[0].text, Str(StrLeaveUnsaved));
      EXPECT_EQ(shown[0].icon, QMessageBox::Question);
      EXPECT_EQ(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
  }
}

TEST_F(AddPicDlgTest, CancelAsksOnlyWithEntries)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  Picture(QStringLiteral("p/a.png"));
  {
    auto dialog = Open(folder);
    QTest::mouseClick(dialog->Cancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(TakeMessages().isEmpty());
  }
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Esc" : "Cancel");
    auto dialog = Open(folder);
    Choose(*dialog, {"a.png"});
    const auto leave = [&] {
      if (escape)
        QTest::keyClick(dialog->SelectedList, Qt::Key_Escape);
      else
        QTest::mouseClick(dialog->Cancel, Qt::LeftButton);
    };
    m_Boxes->AnswerWith(QMessageBox::No);
    leave();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->SelectedList->count(), 1);
    // No is the default answer.
    m_Boxes->AnswerWith(QMessageBox::NoButton);
    leave();
    EXPECT_TRUE(dialog->isVisible());
    m_Boxes->AnswerWith(QMessageBox::Yes);
    leave();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 3);
    for (const ShownMessage& message : shown) {
      EXPECT_EQ(message.title, Str(StrAppTitle));
      EXPECT_EQ(message.text, Str(StrLeaveUnsaved));
      EXPECT_EQ(message.icon, QMessageBox::Question);
      EXPECT_EQ(message.buttons, QMessageBox::Yes | QMessageBox::No);
    }
  }
}

TEST_F(AddPicDlgTest, CreateWithNothingChosenRefusesInBothModes)
{
  Catalogue().OpenCatalogue();
  Catalogue().AddAlbum("old");
  for (const std::string& target : {std::string(), std::string("old")}) {
    SCOPED_TRACE(target);
    auto dialog = Open(Path(QString()), target);
    QTest::mouseClick(dialog->Create, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, Str(StrNoPictureChosen));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
  }
  QStringList albums;
  Catalogue().ListAlbums([&](const char* name) { albums << QString::fromUtf8(name); });
  EXPECT_EQ(albums, QStringList{"old"});
}

TEST_F(AddPicDlgTest, APreviewThatCannotBeDecodedIsReportedAndTheDialogGoesOn)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("p"));
  Picture(QStringLiteral("p/a.png"), {70, 20});
  QFile broken(folder + QStringLiteral("/b.jpg"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("no JPEG in here");
  broken.close();
  // Listed, so that it can be added, and refused by the preview.
  QFile metafile(folder + QStringLiteral("/c.wmf"));
  ASSERT_TRUE(metafile.open(QIODevice::WriteOnly));
  metafile.write(QByteArray::fromHex("d7cdc69a0000000000000000000000000000000000000000"));
  metafile.close();
  auto dialog = Open(folder);
  ASSERT_EQ(Texts(dialog->FileListBox), (QStringList{"a.png", "b.jpg", "c.wmf"}));
  ClickRow(dialog->FileListBox, 0);
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    ClickRow(dialog->FileListBox, row);
    const QVector<ShownMessage> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, Str(StrAppTitle));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    // The decoder's English stays out of the box: a text of ours says why.
    QStringList pictureTexts;
    for (int id = StrPictureWrongSignature; id <= StrPictureCorrupt; ++id)
      pictureTexts << Str(id);
    EXPECT_TRUE(pictureTexts.contains(shown[0].text)) << shown[0].text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Select->isEnabled());
    // The labels keep the last picture shown.
    EXPECT_EQ(dialog->FileName->text(), QStringLiteral("a.png"));
    EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("70 x 20 x 32b"));
  }
  // Such a file can still be chosen.
  QTest::mouseClick(dialog->Select, Qt::LeftButton);
  TakeMessages();
  EXPECT_EQ(Chosen(*dialog), QStringList{folder + "/c.wmf"});
}

// Stepping with the arrow keys previews the next file ahead of time; what is
// shown must still be each file as it is on disk when its turn comes.
TEST_F(AddPicDlgTest, ArrowKeysPreviewEachFileInTurnBothWays)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("steps"));
  const QStringList names{"a.png", "b.png", "c.png", "d.png"};
  for (int i = 0; i < names.size(); ++i)
    Picture(QStringLiteral("steps/") + names[i], {40 + 10 * i, 30});
  auto dialog = Open(folder);
  ClickRow(dialog->FileListBox, 0);
  dialog->FileListBox->setFocus();
  const auto expectShown = [&](int row, int width) {
    EXPECT_EQ(dialog->FileName->text(), names[row]);
    EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("%1 x 30 x 32b").arg(width));
  };
  expectShown(0, 40);

  for (int row = 1; row < names.size(); ++row) {
    SCOPED_TRACE(row);
    QTest::keyClick(dialog->FileListBox, Qt::Key_Down);
    expectShown(row, 40 + 10 * row);
  }
  // Turning round: the file above is the one looked ahead now. It is
  // rewritten meanwhile, and shows as it is now.
  Picture(QStringLiteral("steps/c.png"), {99, 30});
  QTest::keyClick(dialog->FileListBox, Qt::Key_Up);
  expectShown(2, 99);
  QFile::remove(Path(QStringLiteral("steps/b.png")));
  Picture(QStringLiteral("steps/b.png"), {77, 30});
  QTest::keyClick(dialog->FileListBox, Qt::Key_Up);
  expectShown(1, 77);
  QTest::keyClick(dialog->FileListBox, Qt::Key_Up);
  expectShown(0, 40);
  EXPECT_TRUE(TakeMessages().isEmpty());
}

// Several files at once: Ctrl and Shift clicks, Shift with the arrows and
// Ctrl+A select; 加入到相册 adds every selected file in the file list's order
// (not the order of the clicks), leaving out those already chosen; the
// preview shows the file last clicked; the selection then moves past the
// last selected file.
TEST_F(AddPicDlgTest, SelectAddsEverySelectedFileInListOrder)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("many"));
  const QStringList names{"a.png", "b.png", "c.png", "d.png", "e.png"};
  for (int i = 0; i < names.size(); ++i)
    Picture(QStringLiteral("many/") + names[i], {40 + 10 * i, 30});
  enum Gesture { Click, CtrlClick, ShiftClick, ShiftDown, CtrlA };
  struct Step {
    Gesture gesture;
    int row;
  };
  const struct {
    const char* what;
    int chosenFirst;  // double-clicked before, or -1
    std::vector<Step> steps;
    QStringList added;  // the chosen list afterwards
    QString previewed;  // before 加入到相册
    int selectedAfter;  // the file list's selection afterwards, -1 none
  } cases[] = {
    {"Ctrl+A", -1, {{Click, 1}, {CtrlA, 0}}, names, "b.png", -1},
    {"Ctrl clicks, backwards",
     -1,
     {{Click, 3}, {CtrlClick, 0}, {CtrlClick, 2}},
     {"a.png", "c.png", "d.png"},
     "c.png",
     4},
    {"Shift click", -1, {{Click, 1}, {ShiftClick, 3}}, {"b.png", "c.png", "d.png"}, "d.png", 4},
    {"Shift with the arrows",
     -1,
     {{Click, 0}, {ShiftDown, 0}, {ShiftDown, 0}},
     {"a.png", "b.png", "c.png"},
     "c.png",
     3},
    {"one chosen already", 2, {{Click, 4}, {CtrlA, 0}}, {"c.png", "a.png", "b.png", "d.png", "e.png"}, "e.png", -1},
    // The file clicked last is no longer selected: the first selected one shows.
    {"Ctrl click takes one back", -1, {{Click, 0}, {ShiftClick, 2}, {CtrlClick, 1}}, {"a.png", "c.png"}, "a.png", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dialog = Open(folder);
    if (c.chosenFirst >= 0)
      ClickRow(dialog->FileListBox, c.chosenFirst, true);
    for (const Step& step : c.steps) {
      QListWidget* list = dialog->FileListBox;
      const QPoint at = list->visualItemRect(list->item(step.row)).center();
      switch (step.gesture) {
      case Click:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        break;
      case CtrlClick:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        break;
      case ShiftClick:
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
        break;
      case ShiftDown:
        QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
        break;
      case CtrlA:
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        break;
      }
    }
    EXPECT_EQ(dialog->FileName->text(), c.previewed);
    EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("%1 x 30 x 32b").arg(40 + 10 * names.indexOf(c.previewed)));
    EXPECT_TRUE(dialog->Select->isEnabled());
    QTest::mouseClick(dialog->Select, Qt::LeftButton);
    QStringList expected;
    for (const QString& name : c.added)
      expected << folder + QLatin1Char('/') + name;
    EXPECT_EQ(Chosen(*dialog), expected);
    EXPECT_TRUE(dialog->Clear->isEnabled());
    const QList<QListWidgetItem*> selected = dialog->FileListBox->selectedItems();
    if (c.selectedAfter < 0) {
      EXPECT_TRUE(selected.isEmpty());
      EXPECT_FALSE(dialog->PrevImage->HasPicture());
    } else {
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(dialog->FileListBox->row(selected.first()), c.selectedAfter);
      EXPECT_EQ(dialog->FileName->text(), names[c.selectedAfter]);
    }
  }
}

// A double-click adds the one file clicked, whatever was selected before.
TEST_F(AddPicDlgTest, DoubleClickAddsOneFileAfterASelectionOfMany)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("many"));
  for (const char* name : {"a.png", "b.png", "c.png"})
    Picture(QStringLiteral("many/") + QLatin1String(name));
  auto dialog = Open(folder);
  dialog->FileListBox->setFocus();
  QTest::keyClick(dialog->FileListBox, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(dialog->FileListBox->selectedItems().size(), 3);
  ClickRow(dialog->FileListBox, 1, true);
  EXPECT_EQ(Chosen(*dialog), QStringList{folder + "/b.png"});
}

// The dialog grows as the user drags it: the lists and the preview take the
// room, the buttons keep to the bottom; the next dialog opens at that size,
// in the folder left, or in the home folder the first time.
TEST_F(AddPicDlgTest, ResizedAndBrowsedTheNextDialogOpensAsLeft)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("pictures"));
  Picture(QStringLiteral("pictures/a.png"));
  {
    auto dialog = std::make_unique<TAddPictureDlg>(nullptr, *m_Catalogue);
    EXPECT_EQ(dialog->DirectoryListBox->Directory(), QDir::homePath());
    EXPECT_EQ(dialog->minimumSize(), QSize(574, 367));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->DirectoryListBox->SetDirectory(folder);
    dialog->resize(874, 567);
    EXPECT_EQ(dialog->DirectoryListBox->geometry(), QRect(12, 48, 273, 229));
    EXPECT_EQ(dialog->FileListBox->geometry(), QRect(12, 280, 273, 237));
    EXPECT_EQ(dialog->SelectedList->geometry(), QRect(296, 28, 273, 489));
    EXPECT_EQ(dialog->Panel1->size(), QSize(277, 277));
    EXPECT_EQ(dialog->PrevImage->size(), QSize(269, 269));
    EXPECT_EQ(dialog->Create->geometry(), QRect(776, 524, 75, 25));
    EXPECT_EQ(dialog->Cancel->geometry().bottom(), dialog->Create->geometry().bottom());
    EXPECT_TRUE(dialog->rect().contains(dialog->Create->geometry()));
    dialog->reject();
  }
  auto dialog = std::make_unique<TAddPictureDlg>(nullptr, *m_Catalogue);
  EXPECT_EQ(dialog->size(), QSize(874, 567));
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), folder);
  EXPECT_EQ(dialog->PathEdit->text(), QDir::toNativeSeparators(folder));
}

// A path typed or pasted into the path field, then Enter: a folder is
// browsed, a picture's folder is browsed with the picture chosen and
// previewed, anything else is refused and the browser stays.
TEST_F(AddPicDlgTest, ATypedPathIsBrowsed)
{
  Catalogue().OpenCatalogue();
  const QString folder = Path(QStringLiteral("typed"));
  Picture(QStringLiteral("typed/a.png"));
  Picture(QStringLiteral("typed/b.png"), {30, 20});
  QDir().mkpath(Path(QStringLiteral("other")));
  auto dialog = Open(Path(QStringLiteral("other")));
  const auto enter = [&](const QString& text) {
    dialog->PathEdit->setFocus();
    dialog->PathEdit->selectAll();
    QTest::keyClicks(dialog->PathEdit, text);
    QTest::keyClick(dialog->PathEdit, Qt::Key_Return);
  };
  enter(folder);
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), folder);
  EXPECT_EQ(Texts(dialog->FileListBox), (QStringList{"a.png", "b.png"}));
  EXPECT_TRUE(dialog->isVisible()) << "Enter in the field does not close the dialog";

  enter(Path(QStringLiteral("other")));
  enter(folder + QStringLiteral("/b.png"));
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), folder);
  EXPECT_EQ(dialog->FileListBox->FileName(), folder + QStringLiteral("/b.png"));
  EXPECT_EQ(dialog->PicInfo->text(), QStringLiteral("30 x 20 x 32b"));
  EXPECT_TRUE(TakeMessages().isEmpty());

  enter(Path(QStringLiteral("nowhere")));
  const QVector<ShownMessage> shown = TakeMessages();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].text, Str(StrBadPath));
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), folder);
}

// Typing a folder's first letters in the folder list goes to it, letter
// case aside, past the indent that shows its level; the same letter again
// goes on to the next folder that starts with it.
TEST_F(AddPicDlgTest, TypingInTheFolderListGoesToTheFolder)
{
  Catalogue().OpenCatalogue();
  const QString root = Path(QStringLiteral("root"));
  for (const char* sub : {"Alpha", "beta", "Bravo", "照片"})
    QDir().mkpath(root + QLatin1Char('/') + QString::fromUtf8(sub));
  auto dialog = Open(root);
  // Letters typed at a human pace belong together, however busy the machine.
  const int interval = QApplication::keyboardInputInterval();
  QApplication::setKeyboardInputInterval(600000);
  dialog->DirectoryListBox->setFocus();
  // Typed as a keyboard types it, letter by letter, also where QTest knows
  // no key for the letter.
  const auto type = [&](const QString& letters) {
    for (const QChar letter : letters) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
      QApplication::sendEvent(dialog->DirectoryListBox, &press);
    }
  };
  const auto current = [&] {
    return QFileInfo(dialog->DirectoryListBox->currentItem()->data(Qt::UserRole).toString()).fileName();
  };
  type(QStringLiteral("br"));
  EXPECT_EQ(current(), QStringLiteral("Bravo"));
  QApplication::setKeyboardInputInterval(0);
  type(QStringLiteral("b"));
  EXPECT_EQ(current(), QStringLiteral("beta")) << "a new search starts after the current folder and wraps";
  type(QStringLiteral("照"));
  EXPECT_EQ(current(), QStringLiteral("照片"));
  QApplication::setKeyboardInputInterval(interval);
  EXPECT_EQ(dialog->DirectoryListBox->Directory(), root) << "going to a folder does not open it";
}

// The drive chooser names the root folder in words, not by a bare "/".
TEST_F(AddPicDlgTest, TheRootFolderHasANameInTheDriveChooser)
{
  Catalogue().OpenCatalogue();
  auto dialog = Open(Path(QString()));
  const TDriveComboBox* drives = dialog->DriveComboBox;
  const int root = drives->findData(QStringLiteral("/"));
  ASSERT_GE(root, 0);
  EXPECT_EQ(drives->itemText(root), Str(StrRootFolder) + QStringLiteral(" (/)"));
  for (int i = 0; i < drives->count(); ++i)
    EXPECT_NE(drives->itemText(i), QStringLiteral("/"));
}

}  // namespace addpicdlg_test
