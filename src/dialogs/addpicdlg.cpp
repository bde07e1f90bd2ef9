#include "dialogs/addpicdlg.h"

#include "adding/PictureCopy.h"
#include "catalogue/Albumdb.h"
#include "dialogs/CopyProgress.h"
#include "dialogs/FileBrowser.h"
#include "dialogs/ImageEx.h"
#include "dialogs/NewDlg.h"
#include "dialogs/Placement.h"
#include "display/planydec.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

// The dialog's classic thirteen patterns, in their order (the metafiles among
// them are listed, and refused when opened like any unreadable file), then
// every other extension of a format we decode, in the order of the list.
const QString TAddPictureDlg::FileMask = [] {
  QString mask = QStringLiteral("*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.gif;*.png;*.tif;*.eps;*.tga;*.pct;*.wmf;*.emf");
  const QStringList classic = mask.split(QLatin1Char(';'));
  for (const std::string& extension : PLFileExtensions()) {
    const QString pattern = QStringLiteral("*.") + QString::fromStdString(extension);
    if (!classic.contains(pattern))
      mask += QLatin1Char(';') + pattern;
  }
  return mask;
}();

namespace {

QFrame* PlacedBevel(QWidget* parent, const char* name, const QRect& place)
{
  auto* bevel = Placed(new QFrame(parent), name, place);
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel->lower();
  return bevel;
}

// The system's text for an error, kept to 255 bytes of whole characters.
QString SystemText(int error)
{
  QString text = QString::fromLocal8Bit(std::strerror(error));
  while (text.toLocal8Bit().size() > 255)
    text.chop(1);
  return text;
}

}  // namespace

TAddPictureDlg::TAddPictureDlg(QWidget* owner, AlbumDB& catalogue)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Catalogue(catalogue)
{
  setFixedSize(574, 367);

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

  Cancel = Placed(new QPushButton(QStringLiteral("放弃"), this), "Cancel", {384, 324, 75, 25});
  Create = Placed(new QPushButton(QStringLiteral("完成"), this), "Create", {476, 324, 75, 25});
  for (QPushButton* button : {Select, Remove, Clear, Cancel, Create})
    button->setAutoDefault(false);

  QWidget* const order[] = {DriveComboBox, DirectoryListBox, FileListBox, SelectedList, Panel1,
                            Create,        Remove,           Clear,       Select,       Cancel};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  connect(DriveComboBox, &TDriveComboBox::Changed, DirectoryListBox, &TDirectoryListBox::SetDirectory);
  connect(DirectoryListBox, &TDirectoryListBox::Changed, this, &TAddPictureDlg::DirectoryListBoxChange);
  // Shift with an arrow key changes the selection before it moves the
  // current file, which the preview follows.
  connect(FileListBox, &QListWidget::itemSelectionChanged, this, &TAddPictureDlg::FileListBoxChange);
  connect(FileListBox, &QListWidget::currentItemChanged, this, &TAddPictureDlg::FileListBoxChange);
  connect(FileListBox, &QListWidget::itemDoubleClicked, this, &TAddPictureDlg::FileListBoxDblClick);
  connect(Select, &QPushButton::clicked, this, &TAddPictureDlg::SelectClick);
  // The arrow keys move the selection as a click does. A click that changes
  // the selection has previewed its entry already on the press; one on the
  // selected entry shows it again after another file was previewed.
  connect(SelectedList, &QListWidget::itemSelectionChanged, this, &TAddPictureDlg::SelectedListClick);
  connect(SelectedList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item->isSelected() && item->text() != m_ShownPath)
      SelectedListClick();
  });
  connect(Remove, &QPushButton::clicked, this, &TAddPictureDlg::RemoveClick);
  connect(Clear, &QPushButton::clicked, this, &TAddPictureDlg::ClearClick);
  connect(PrevImage, &TImageEx::OnDblClick, this, &TAddPictureDlg::PrevImageDblClick);
  connect(PrevImage, &TImageEx::OnPictureChange, this, &TAddPictureDlg::PrevImagePictureChange);
  connect(Cancel, &QPushButton::clicked, this, &TAddPictureDlg::CancelClick);
  connect(Create, &QPushButton::clicked, this, &TAddPictureDlg::CreateClick);

  DirectoryListBox->SetDirectory(QDir::currentPath());
  FormCreate();
}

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
  FormShow();
}

void TAddPictureDlg::FormShow()
{
  setWindowTitle(TargetAlbum.empty() ? Str(StrChoosePictures) : Str(StrAddPicturesTo) + FromCatalogue(TargetAlbum));
}

void TAddPictureDlg::DirectoryListBoxChange()
{
  FileListBox->SetDirectory(DirectoryListBox->Directory());
  DriveComboBox->FollowFolder(DirectoryListBox->Directory());
  Select->setEnabled(false);
  PrevImage->ClearPicture();
  m_ShownPath.clear();
  m_PreviewedRow = -1;
}

void TAddPictureDlg::Preview(const QString& path, const QString& next)
{
  m_ShownPath = path;
  Guarded([&] { PrevImage->LoadFromFile(path, next); });
}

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
  const int step = row < m_PreviewedRow ? -1 : 1;
  m_PreviewedRow = row;
  Preview(file, FileListBox->FileAt(row + step));
}

void TAddPictureDlg::AddFiles(const QStringList& paths)
{
  QStringList chosen;
  for (int row = 0; row < SelectedList->count(); ++row)
    chosen << SelectedList->item(row)->text();
  const QStringList added = NewChoices(chosen, paths);
  SelectedList->addItems(added);
  if (!added.isEmpty())
    Clear->setEnabled(true);
}

void TAddPictureDlg::FileListBoxDblClick()
{
  // The double-clicked file alone; with none selected there is no path, and
  // nothing to add.
  AddFiles({FileListBox->FileName()});
}

void TAddPictureDlg::SelectClick()
{
  AddFiles(FileListBox->FileNames());
  FileListBox->SelectNext();
  FileListBoxChange();
}

void TAddPictureDlg::SelectedListClick()
{
  const QList<QListWidgetItem*> selected = SelectedList->selectedItems();
  if (selected.isEmpty())
    return;
  Remove->setEnabled(true);
  Preview(selected.first()->text());
}

void TAddPictureDlg::RemoveClick()
{
  const QList<QListWidgetItem*> selected = SelectedList->selectedItems();
  if (!selected.isEmpty()) {
    // The entry that takes the selection over is not previewed: the preview
    // stays as it was.
    const QSignalBlocker quiet(SelectedList);
    delete selected.first();
  }
  // The list keeps no selection once its selected entry is gone.
  SelectedList->clearSelection();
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

void TAddPictureDlg::PrevImagePictureChange()
{
  FileName->setText(PrevImage->FileName());
  PicInfo->setText(PrevImage->GetPictureInfo());
}

bool TAddPictureDlg::MayLeave()
{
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
    CancelClick();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return;
  default:
    QDialog::keyPressEvent(event);
  }
}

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
      m_Catalogue.AddAlbum(addition.album.c_str());
      // Copies are made only for a new album, and only when its dialog
      // asked for them.
      if (namer.CopyIntoAlbumFolder) {
        addition.copyFolder = ToCatalogue(namer.AlbumFolder);
        if (addition.copyFolder.empty() || addition.copyFolder.back() != '/')
          addition.copyFolder += '/';
      }
    }
    for (int row = 0; row < SelectedList->count(); ++row)
      addition.sources.push_back(ToCatalogue(SelectedList->item(row)->text()));
    const AdditionOutcome outcome = Commit(addition);
    ShowLeftOut(addition, outcome, this);
    accept();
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
    return index < total ? FromCatalogue(NamePart(addition.sources[std::size_t(index)])) : QString();
  };
  TCopyProgress progress(this, total);
  CopyView view;
  view.advance = [&](int done) { progress.Advance(done, nameOf(done)); };
  view.wait = [&] { progress.exec(); };
  view.finish = [&] { progress.accept(); };
  return AddPicturesToAlbum(m_Catalogue, addition, view);
}

void TAddPictureDlg::ShowLeftOut(const PictureAddition& addition, const AdditionOutcome& outcome, QWidget* parent)
{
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
