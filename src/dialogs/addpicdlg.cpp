/*
 * Lets the user gather picture files into a list and puts them into an album, either the target
 * album or a new one named on the way. A folder change goes through DirectoryListBoxChange, which
 * refills the file list; selecting a file there previews it, and AddFiles copies paths into
 * SelectedList. CreateClick turns that list into a PictureAddition, Commit carries it out, and
 * ShowLeftOut reports what did not go in. The handlers of both lists share m_ShownPath, the file
 * last sent to the preview. The target album has to be set before the dialog is shown, since the
 * title is made then.
 */
#include "dialogs/addpicdlg.h"

#include "adding/PictureCopy.h"
#include "catalogue/Albumdb.h"
#include "dialogs/CopyProgress.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/ImageEx.h"
#include "dialogs/NewDlg.h"
#include "dialogs/Placement.h"
#include "display/planydec.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "platform/Texts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

// The dialog's classic thirteen patterns, in their order (the metafiles among
// them are listed, and refused when opened like any unreadable file), then
// every other extension of a format we decode, in the order of the list.
const QString TAddPictureDlg::FileMask = [] {
  // This runs while static objects are initialised, before main, so PLFileExtensions must not need
  // anything that is set up later.
  QString mask = QStringLiteral("*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.eps;*.tga;*.pct;*.wmf;*.emf");
  const QStringList classic = mask.split(QLatin1Char(';'));
  for (const std::string& extension : PLFileExtensions()) {
    // Extensions come without the dot: "png" becomes "*.png", which the classic patterns hold
    // already, so it is not added again.
    const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
    if (!classic.contains(pattern))
      mask += QLatin1Char(';') + pattern;
  }
  return mask;
}();

namespace {

// The form's size, the dialog's smallest.
constexpr QSize FormSize(574, 367);
// What the dialog remembers for its next opening.
const QString SettingsKey = QStringLiteral("SOFTWARE\\Fotavo");
// The folder is written at each folder change and the two sizes when the dialog is hidden; the
// constructor reads all three.
const QString FolderName = QStringLiteral("AddPicturesFolder");
const QString WidthName = QStringLiteral("AddPicturesWidth");
const QString HeightName = QStringLiteral("AddPicturesHeight");

QFrame* PlacedBevel(QWidget* parent, const char* name, const QRect& place)
{
  auto* bevel = Placed(new QFrame(parent), name, place);
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // Bevels 5 and 6 lie where the buttons stand. At the bottom of the stacking order they cannot
  // cover the buttons or take their clicks.
  bevel->lower();
  return bevel;
}

// The text for an error, kept to 255 bytes of whole characters.
QString SystemText(int error)
{
  QString text = QString::fromStdString(SystemErrorText(error));
  // The limit counts bytes of the local encoding, while chop takes characters off. In UTF-8, 100
  // Chinese characters make 300 bytes, so 15 go and 85 stay, which is exactly 255.
  while (text.toLocal8Bit().size() > 255)
    text.chop(1);
  return text;
}

}  // namespace

TAddPictureDlg::TAddPictureDlg(QWidget* owner, AlbumDB& catalogue)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Catalogue(catalogue)
{
  // The form's size is the smallest; the user may make it larger.
  setMinimumSize(FormSize);
  resize(FormSize);
  setSizeGripEnabled(true);

  // These rectangles are for the smallest size. Relayout holds the same numbers and adds the extra
  // space to them, so a widget moved here has to be moved there too.
  Bevel1 = PlacedBevel(this, "Bevel1", {8, 8, 181, 349});
  Bevel2 = PlacedBevel(this, "Bevel2", {192, 8, 181, 349});
  Bevel3 = PlacedBevel(this, "Bevel3", {376, 8, 189, 217});
  Bevel4 = PlacedBevel(this, "Bevel4", {376, 232, 189, 125});
  Bevel5 = PlacedBevel(this, "Bevel5", {12, 320, 173, 33});
  Bevel6 = PlacedBevel(this, "Bevel6", {196, 320, 173, 33});

  Label2 = PlacedLabel(this, "Label2", QStringLiteral("选择图片文件："), {14, 12, 171, 14});
  DriveComboBox = Placed(new TDriveComboBox(this), "DriveComboBox", {12, 27, 173, 18});
  DirectoryListBox = Placed(new TDirectoryListBox(this), "DirectoryListBox", {12, 48, 173, 129});
  FileListBox = Placed(new TFileListBox(this), "FileListBox", {12, 180, 173, 137});
  FileListBox->SetMask(FileMask);
  Select = Placed(new QPushButton(QStringLiteral("加入到相册 >>"), this), "Select", {16, 324, 165, 25});
  // FileListBoxChange enables the button once a file is selected, and a folder change disables it
  // again.
  Select->setEnabled(false);

  Label3 = PlacedLabel(this, "Label3", QStringLiteral("已选择的图片："), {197, 12, 164, 14});
  SelectedList = Placed(new QListWidget(this), "SelectedList", {196, 28, 173, 289});
  Remove = Placed(new QPushButton(QStringLiteral("删除"), this), "Remove", {200, 324, 75, 25});
  Clear = Placed(new QPushButton(QStringLiteral("清空"), this), "Clear", {284, 324, 75, 25});

  FileName = PlacedLabel(this, "FileName", QString(), {380, 12, 177, 14});
  Panel1 = Placed(new QFrame(this), "Panel1", {381, 28, 177, 177});
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PrevImage = Placed(new TImageEx(Panel1), "PrevImage", {4, 4, 169, 169});
  PrevImage->setCursor(Qt::PointingHandCursor);
  PrevImage->SetBrush(palette().color(QPalette::Button));
  PicInfo = PlacedLabel(this, "PicInfo", QString(), {383, 208, 174, 14});
  PicInfo->setAlignment(Qt::AlignCenter);

  PathLabel = PlacedLabel(this, "PathLabel", Str(StrPathField), {384, 240, 173, 14});
  PathEdit = Placed(new QLineEdit(this), "PathEdit", {384, 256, 173, 20});
  Cancel = Placed(new QPushButton(QStringLiteral("放弃"), this), "Cancel", {384, 324, 75, 25});
  Create = Placed(new QPushButton(QStringLiteral("完成"), this), "Create", {476, 324, 75, 25});
  // In a QDialog push buttons are auto-default unless told otherwise, and Enter would then press
  // one of them. Here Enter belongs to the path field.
  for (QPushButton* button : {Select, Remove, Clear, Cancel, Create})
    button->setAutoDefault(false);

  QWidget* const order[] = {DriveComboBox, DirectoryListBox, FileListBox, SelectedList, Panel1, Create, Remove,
                            Clear,         Select,           Cancel,      PathEdit};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  // The link goes both ways: the drive box sets the folder here, and DirectoryListBoxChange makes
  // the drive box follow a folder chosen elsewhere.
  connect(DriveComboBox, &TDriveComboBox::Changed, DirectoryListBox, &TDirectoryListBox::SetDirectory);
  connect(DirectoryListBox, &TDirectoryListBox::Changed, this, &TAddPictureDlg::DirectoryListBoxChange);
  // Shift with an arrow key changes the selection before it moves the
  // current file, which the preview follows.
  connect(FileListBox, &QListWidget::itemSelectionChanged, this, &TAddPictureDlg::FileListBoxChange);
  // One click can send both signals. The second call finds the file already in m_ShownPath and
  // returns before loading it again.
  connect(FileListBox, &QListWidget::currentItemChanged, this, &TAddPictureDlg::FileListBoxChange);
  connect(FileListBox, &QListWidget::itemDoubleClicked, this, &TAddPictureDlg::FileListBoxDblClick);
  connect(Select, &QPushButton::clicked, this, &TAddPictureDlg::SelectClick);
  // The arrow keys move the selection as a click does. A click that changes
  // the selection has previewed its entry already on the press; one on the
  // selected entry shows it again after another file was previewed.
  connect(SelectedList, &QListWidget::itemSelectionChanged, this, &TAddPictureDlg::SelectedListClick);
  connect(SelectedList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item->isSelected() && ChosenPath(SelectedList->row(item)) != m_ShownPath)
      SelectedListClick();
  });
  connect(Remove, &QPushButton::clicked, this, &TAddPictureDlg::RemoveClick);
  connect(Clear, &QPushButton::clicked, this, &TAddPictureDlg::ClearClick);
  connect(PrevImage, &TImageEx::OnDblClick, this, &TAddPictureDlg::PrevImageDblClick);
  connect(PrevImage, &TImageEx::OnPictureChange, this, &TAddPictureDlg::PrevImagePictureChange);
  connect(Cancel, &QPushButton::clicked, this, &TAddPictureDlg::CancelClick);
  connect(Create, &QPushButton::clicked, this, &TAddPictureDlg::CreateClick);
  connect(PathEdit, &QLineEdit::returnPressed, this, &TAddPictureDlg::PathEditReturn);

  // Where the user left the dialog last time, else the home folder.
  QString start = QDir::homePath();
  QSize size = FormSize;
  // The return inside leaves only the lambda, so without the key the defaults above stand.
  Guarded([&] {
    TRegistry registry;
    if (!registry.OpenKey(SettingsKey, false))
      return;
    // A folder deleted or unmounted since the last time fails the isDir test, and the home folder
    // is used.
    if (registry.ValueExists(FolderName) && QFileInfo(registry.ReadString(FolderName)).isDir())
      start = registry.ReadString(FolderName);
    if (registry.ValueExists(WidthName) && registry.ValueExists(HeightName))
      size = QSize(registry.ReadInteger(WidthName), registry.ReadInteger(HeightName));
  });
  // Each side is raised on its own: a stored 400 by 500 becomes 574 by 500.
  resize(size.expandedTo(FormSize));
  // This comes after the connections, so that the change it causes reaches DirectoryListBoxChange
  // and fills the path field and the file list.
  DirectoryListBox->SetDirectory(start);
  FormCreate();
}

// Turns files and folders into picture paths, in the order given. A folder yields its matching
// files; a file counts only if its name fits the mask, and a path that is neither is dropped
// without a word. Duplicates are not removed: a file given both by itself and through its folder
// comes out twice.
QStringList TAddPictureDlg::PicturesOf(const QStringList& paths)
{
  const QStringList patterns = FileMask.split(QLatin1Char(';'));
  QStringList pictures;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      const QDir folder(info.absoluteFilePath());
      for (const QString& name : MatchingFiles(folder.path(), patterns))
        pictures << folder.filePath(name);
    } else if (info.isFile() && QDir::match(patterns, info.fileName())) {
      pictures << info.absoluteFilePath();
    }
  }
  return pictures;
}

// The name is in the catalogue's encoding. An empty name means a new album: FormShow then gives
// the general title, and CreateClick asks for a name first.
void TAddPictureDlg::SetTargetAlbum(const std::string& name)
{
  TargetAlbum = name;
}

void TAddPictureDlg::FormCreate()
{
  Remove->setEnabled(false);
  Clear->setEnabled(false);
}

void TAddPictureDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  m_Centring.Shown(*this);
  // The title is made again at each show, so it matches the target set by then.
  FormShow();
}

void TAddPictureDlg::FormShow()
{
  setWindowTitle(TargetAlbum.empty() ? Str(StrChoosePictures) : Str(StrAddPicturesTo) + FromCatalogue(TargetAlbum));
}

void TAddPictureDlg::DirectoryListBoxChange()
{
  PathEdit->setText(QDir::toNativeSeparators(DirectoryListBox->Directory()));
  // Saving at each change keeps the folder however the dialog is ended later.
  Guarded([&] {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.WriteString(FolderName, DirectoryListBox->Directory());
  });
  FileListBox->SetDirectory(DirectoryListBox->Directory());
  DriveComboBox->FollowFolder(DirectoryListBox->Directory());
  // The reset comes after the list is refilled, so that selection signals sent during the refill
  // cannot leave the button enabled or an old picture on show.
  Select->setEnabled(false);
  PrevImage->ClearPicture();
  m_ShownPath.clear();
  // With -1 here, the first file selected in the new folder counts as a step downwards.
  m_PreviewedRow = -1;
}

void TAddPictureDlg::Preview(const QString& path, const QString& next)
{
  // The path is noted before loading, so a file that cannot be read counts as shown too and is not
  // tried again at each further signal for it.
  m_ShownPath = path;
  Guarded([&] { PrevImage->LoadFromFile(path, next); });
}

// Serves two signals of the file list and a direct call from SelectClick, so it has to bear being
// called again for the same file.
void TAddPictureDlg::FileListBoxChange()
{
  const QString file = FileListBox->FileName();
  if (file.isEmpty()) {
    PrevImage->ClearPicture();
    m_ShownPath.clear();
    return;
  }
  Select->setEnabled(true);
  // Selecting more files with Shift or Ctrl keeps the file on show.
  if (file == m_ShownPath)
    return;
  const int row = FileListBox->FileRow();
  // The neighbour handed to the preview lies in the direction of travel: from row 5 to row 4 it is
  // row 3, from row 5 to row 9 it is row 10. At either end the row asked for lies outside the
  // list, so FileAt has to accept that.
  const int step = row < m_PreviewedRow ? -1 : 1;
  m_PreviewedRow = row;
  Preview(file, FileListBox->FileAt(row + step));
}

void TAddPictureDlg::AddFiles(const QStringList& paths)
{
  // NewChoices gets the present list along with the new paths and decides what is added.
  // FileListBoxDblClick may hand over a single empty path, which must not become an entry.
  const QStringList added = NewChoices(ChosenPaths(), paths);
  for (const QString& path : added) {
    auto* item = new QListWidgetItem(QFileInfo(path).fileName(), SelectedList);
    // The list shows the bare name, which files of different folders can share. The full path
    // travels with the item, and ChosenPath reads it back.
    item->setData(Qt::UserRole, path);
    item->setToolTip(QDir::toNativeSeparators(path));
  }
  if (!added.isEmpty())
    Clear->setEnabled(true);
}

QString TAddPictureDlg::ChosenPath(int row) const
{
  // A row outside the list, such as -1, gives a null item and so an empty path.
  const QListWidgetItem* item = SelectedList->item(row);
  if (!item)
    return QString();
  // An entry put in without a path of its own is its path.
  const QVariant path = item->data(Qt::UserRole);
  return path.isValid() ? path.toString() : item->text();
}

// The list's row order is kept, and CreateClick passes the pictures on in this order.
QStringList TAddPictureDlg::ChosenPaths() const
{
  QStringList paths;
  for (int row = 0; row < SelectedList->count(); ++row)
    paths << ChosenPath(row);
  return paths;
}

// Each folder appears once, in the order first met. CreateClick compares the result with a list of
// one folder, which is equal only if every chosen picture lies there: pictures from /a and /b give
// two entries, and no question is asked.
QStringList TAddPictureDlg::ChosenFolders() const
{
  QStringList folders;
  for (const QString& path : ChosenPaths()) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!folders.contains(folder))
      folders << folder;
  }
  return folders;
}

void TAddPictureDlg::FileListBoxDblClick()
{
  // The double-clicked file alone; with none selected there is no path, and
  // nothing to add.
  AddFiles({FileListBox->FileName()});
}

void TAddPictureDlg::SelectClick()
{
  // The names are taken before SelectNext moves the selection on.
  AddFiles(FileListBox->FileNames());
  FileListBox->SelectNext();
  // The direct call makes the preview follow even if SelectNext sent no signal; if it did, the
  // file is already shown and nothing is loaded twice.
  FileListBoxChange();
}

void TAddPictureDlg::SelectedListClick()
{
  // The signal also comes when the selection is emptied. That case returns at once, leaving the
  // preview as it is.
  const QList<QListWidgetItem*> selected = SelectedList->selectedItems();
  if (selected.isEmpty())
    return;
  Remove->setEnabled(true);
  // No neighbour is named, and m_PreviewedRow stays as it was, since it counts rows of the file
  // list, not of this one.
  Preview(ChosenPath(SelectedList->row(selected.first())));
}

void TAddPictureDlg::RemoveClick()
{
  const QList<QListWidgetItem*> selected = SelectedList->selectedItems();
  if (!selected.isEmpty()) {
    // The entry that takes the selection over is not previewed: the preview
    // stays as it was.
    const QSignalBlocker quiet(SelectedList);
    // Deleting an item takes it out of its list widget, so the count tested below is already the
    // new one.
    delete selected.first();
  }
  // The list keeps no selection once its selected entry is gone.
  SelectedList->clearSelection();
  // This follows clearSelection, whose signal runs SelectedListClick; with nothing selected that
  // slot does not enable the button again.
  Remove->setEnabled(false);
  if (SelectedList->count() == 0)
    Clear->setEnabled(false);
}

void TAddPictureDlg::ClearClick()
{
  SelectedList->clear();
  Clear->setEnabled(false);
  Remove->setEnabled(false);
}

void TAddPictureDlg::PrevImageDblClick() {}

void TAddPictureDlg::PathEditReturn()
{
  QString typed = QDir::fromNativeSeparators(PathEdit->text().trimmed());
  // "~/pics" loses its first character and becomes the home folder plus "/pics"; a lone "~"
  // becomes the home folder. "~name" is not expanded and counts as an ordinary relative name.
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
    typed = QDir::homePath() + typed.mid(1);
  // A relative path is taken from the folder on show, not from the program's working directory; an
  // absolute one passes unchanged.
  const QFileInfo info(QDir(DirectoryListBox->Directory()).absoluteFilePath(typed));
  if (info.isDir()) {
    DirectoryListBox->SetDirectory(info.absoluteFilePath());
    return;
  }
  if (!info.isFile()) {
    ShowError(Str(StrBadPath), this);
    return;
  }
  // A picture's path opens its folder with the picture chosen there.
  DirectoryListBox->SetDirectory(info.absolutePath());
  // This relies on SetDirectory having refilled the file list before it returns. A file whose name
  // is outside the mask is not listed: its folder opens and no entry is chosen.
  const QList<QListWidgetItem*> found = FileListBox->findItems(info.fileName(), Qt::MatchExactly);
  if (!found.isEmpty())
    FileListBox->setCurrentItem(found.first(), QItemSelectionModel::ClearAndSelect);
  FileListBox->setFocus();
}

void TAddPictureDlg::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  Relayout();
}

// Accepting, rejecting and closing all hide the dialog, so the size is stored in this one place.
void TAddPictureDlg::hideEvent(QHideEvent* event)
{
  QDialog::hideEvent(event);
  Guarded([&] {
    TRegistry registry;
    registry.OpenKey(SettingsKey, true);
    registry.WriteInteger(WidthName, width());
    registry.WriteInteger(HeightName, height());
  });
}

// Spreads the space beyond the smallest size. With 91 extra pixels across and 10 down, a and b are
// 30 and c is 31, taking the remainder. The preview grows by g = min(31, 10) = 10 both ways, and
// its panel moves right by (31 - 10) / 2 = 10 to stay centred in its column.
void TAddPictureDlg::Relayout()
{
  const int dw = std::max(0, width() - FormSize.width());
  const int dh = std::max(0, height() - FormSize.height());
  // The three columns share the width; the preview stays square.
  const int a = dw / 3;
  const int b = dw / 3;
  const int c = dw - a - b;
  const int g = std::min(c, dh);
  const int x2 = a;
  const int x3 = a + b;
  Bevel1->setGeometry(8, 8, 181 + a, 349 + dh);
  Label2->setGeometry(14, 12, 171 + a, 14);
  DriveComboBox->setGeometry(12, 27, 173 + a, 18);
  // The folder list and the file list share the extra height. For 21 pixels the first grows by 10,
  // and the second moves down 10 and grows by 11, so no pixel is lost at the bottom.
  DirectoryListBox->setGeometry(12, 48, 173 + a, 129 + dh / 2);
  FileListBox->setGeometry(12, 180 + dh / 2, 173 + a, 137 + dh - dh / 2);
  Bevel5->setGeometry(12, 320 + dh, 173 + a, 33);
  Select->setGeometry(16, 324 + dh, 165 + a, 25);

  Bevel2->setGeometry(192 + x2, 8, 181 + b, 349 + dh);
  Label3->setGeometry(197 + x2, 12, 164 + b, 14);
  SelectedList->setGeometry(196 + x2, 28, 173 + b, 289 + dh);
  Bevel6->setGeometry(196 + x2, 320 + dh, 173 + b, 33);
  Remove->setGeometry(200 + x2, 324 + dh, 75, 25);
  Clear->setGeometry(284 + x2, 324 + dh, 75, 25);

  Bevel3->setGeometry(376 + x3, 8, 189 + c, 217 + g);
  FileName->setGeometry(380 + x3, 12, 177 + c, 14);
  Panel1->setGeometry(381 + x3 + (c - g) / 2, 28, 177 + g, 177 + g);
  PrevImage->setGeometry(4, 4, 169 + g, 169 + g);
  PicInfo->setGeometry(383 + x3, 208 + g, 174 + c, 14);
  // What the preview took is given back here: the lower edge is 232 + g + 125 + dh - g = 357 + dh,
  // level with the other columns.
  Bevel4->setGeometry(376 + x3, 232 + g, 189 + c, 125 + dh - g);
  PathLabel->setGeometry(384 + x3, 240 + g, 173 + c, 14);
  PathEdit->setGeometry(384 + x3, 256 + g, 173 + c, 20);
  Cancel->setGeometry(384 + x3, 324 + dh, 75, 25);
  // Since x3 + c equals dw, this button keeps its distance from the right edge, while Cancel stays
  // at the column's left.
  Create->setGeometry(476 + x3 + c, 324 + dh, 75, 25);
}

void TAddPictureDlg::PrevImagePictureChange()
{
  FileName->setText(PrevImage->FileName());
  PicInfo->setText(PrevImage->GetPictureInfo());
}

bool TAddPictureDlg::MayLeave()
{
  // With nothing chosen there is nothing to lose, and the question is skipped.
  return SelectedList->count() == 0 || Confirm(Str(StrLeaveUnsaved), this, false);
}

void TAddPictureDlg::CancelClick()
{
  if (MayLeave())
    reject();
}

void TAddPictureDlg::closeEvent(QCloseEvent* event)
{
  // The window manager's close (Alt+F4) gives up the chosen pictures as
  // Cancel does, and asks first as Cancel does.
  if (!MayLeave()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TAddPictureDlg::keyPressEvent(QKeyEvent* event)
{
  switch (event->key()) {
  case Qt::Key_Escape:
    // QDialog would reject at once on Esc; going through CancelClick keeps the question about
    // chosen pictures.
    CancelClick();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Enter typed in the path field also arrives here after returnPressed. Ending it here keeps
    // QDialog from acting on it.
    return;
  default:
    QDialog::keyPressEvent(event);
  }
}

// Gathers every answer first and changes the catalogue after that. Each early return leaves the
// dialog open with its list intact, as does an exception thrown before accept.
void TAddPictureDlg::CreateClick()
{
  if (SelectedList->count() == 0) {
    ShowError(Str(StrNoPictureChosen), this);
    return;
  }
  // What reached the catalogue before a failure stays there.
  try {
    PictureAddition addition;
    addition.album = TargetAlbum;
    if (TargetAlbum.empty()) {
      TNewAlbumDlg namer(this, m_Catalogue);
      if (namer.exec() != QDialog::Accepted)
        return;
      addition.album = ToCatalogue(namer.AlbumName);
      // Copies are made only for a new album, and only when its dialog
      // asked for them.
      if (namer.CopyIntoAlbumFolder) {
        // Pictures already in that folder are not copied: said before the
        // album is made, so that the user may choose another folder.
        if (ChosenFolders() == QStringList{QDir::cleanPath(namer.AlbumFolder)} &&
            !Confirm(Str(StrAlreadyInCopyFolder).arg(QDir::toNativeSeparators(namer.AlbumFolder)), this))
          return;
        // Commit takes an empty copyFolder as no copying, so the folder is set only in this
        // branch. It must end in a slash: "/p/New" becomes "/p/New/".
        addition.copyFolder = ToCatalogue(namer.AlbumFolder);
        if (addition.copyFolder.empty() || addition.copyFolder.back() != '/')
          addition.copyFolder += '/';
      }
      // The album is made after the last question, so backing out of one leaves no empty album
      // behind.
      m_Catalogue.AddAlbum(addition.album.c_str());
    }
    for (const QString& path : ChosenPaths())
      addition.sources.push_back(ToCatalogue(path));
    const AdditionOutcome outcome = Commit(addition);
    // The messages come while the dialog is still open, as it is their parent. The dialog is then
    // accepted even if the copying was cancelled or a file failed.
    ShowLeftOut(addition, outcome, this);
    accept();
    // accept only hides the dialog and sets its result, so the code goes on. The album is selected
    // before the signal, so that receivers find it current.
    m_Catalogue.SelectAlbum(addition.album.c_str());
    emit AlbumMadeCurrent();
  } catch (const std::exception& error) {
    ShowException(error);
  }
}

AdditionOutcome TAddPictureDlg::Commit(const PictureAddition& addition)
{
  if (addition.copyFolder.empty())
    return AddPicturesToAlbum(m_Catalogue, addition);
  const int total = int(addition.sources.size());
  const auto nameOf = [&](int index) {
    // The index equals the number done, so the name is that of the next picture: after 2 copies it
    // is sources[2], the third. Once all are done there is no next one, and the name is empty.
    return index < total ? FromCatalogue(NamePart(addition.sources[std::size_t(index)])) : QString();
  };
  TCopyProgress progress(this, total);
  // The callbacks refer to locals of this method, so they may be used only until
  // AddPicturesToAlbum returns. wait stays in the progress dialog's event loop until that dialog
  // ends, which finish brings about.
  CopyView view;
  view.advance = [&](int done) { progress.Advance(done, nameOf(done)); };
  view.wait = [&] { progress.exec(); };
  view.finish = [&] { progress.accept(); };
  return AddPicturesToAlbum(m_Catalogue, addition, view);
}

void TAddPictureDlg::ShowLeftOut(const PictureAddition& addition, const AdditionOutcome& outcome, QWidget* parent)
{
  // The tests are independent, so one outcome can bring several messages, one for each thing that
  // went wrong.
  if (outcome.cancelled)
    ShowNotice(Str(StrCopyCancelled).arg(outcome.copied).arg(addition.sources.size()), parent);
  if (outcome.alreadyInAlbum > 0)
    ShowNotice(Str(StrAlreadyInAlbum).arg(outcome.alreadyInAlbum), parent);
  // failed is an index into the sources, so 0 means the first picture, and a negative value means
  // that none failed.
  if (outcome.failed >= 0)
    ShowNotice(Str(StrCannotCopyFile) + FromCatalogue(NamePart(addition.sources[std::size_t(outcome.failed)])) +
                 QStringLiteral(" : ") + SystemText(outcome.error),
               parent);
  if (!outcome.tooLong.empty()) {
    QStringList tooLong;
    for (const std::string& path : outcome.tooLong)
      tooLong << FromCatalogue(path);
    ShowError(Str(StrPathTooLong) + QLatin1Char('\n') + tooLong.join(QLatin1Char('\n')), parent);
  }
}
