/*
 * Asks for an album's name, new or changed, and hands the answer back in public fields that are
 * read after Accepted. Typing in Name runs NameChange, which keeps the OK button and, in the
 * new-album dialog, the suggested folder in step. The OK handler then puts the name to
 * NameRefusal, which both dialogs share; the new-album dialog also turns Location into an absolute
 * folder and makes sure it exists. A refused name shows a message and leaves the dialog open for
 * another try.
 */
#include "dialogs/NewDlg.h"

#include "catalogue/Albumdb.h"
#include "dialogs/Placement.h"
#include "platform/Exception.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <exception>
#include <sys/stat.h>

namespace {

// The catalogue keeps album names in 256 bytes with their NUL.
constexpr int MaxAlbumNameBytes = 255;

// Qt's folder chooser refuses a folder that does not exist; ours offers to
// make it, parents and all, as the user may type a new one.
class FolderDialog : public QFileDialog {
public:
  explicit FolderDialog(QWidget* parent) : QFileDialog(parent)
  {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // With Qt's own widget dialog, confirming ends in accept below while the chooser is still
    // open, so a refusal there can keep it open.
    setOption(QFileDialog::DontUseNativeDialog);
    setDirectory(QDir::currentPath());
  }

  // Returning without the base call leaves the chooser open, so after a declined question or a
  // failed mkpath the user can pick again. An existing entry, or an empty selection, goes straight
  // to the base class.
  void accept() override
  {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() && !QFileInfo(chosen.first()).exists()) {
      // Cleaned first, so that the question names the very folder mkpath will make: "/a/b/../c/"
      // is asked about as "/a/c".
      const QString folder = QDir::cleanPath(chosen.first());
      if (!Confirm(QStringLiteral("文件夹“%1”不存在，要创建它吗？").arg(QDir::toNativeSeparators(folder)), this))
        return;
      if (!QDir().mkpath(folder)) {
        ShowError(Str(StrCannotCreatePath), this);
        return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

TNewAlbumDlg::TNewAlbumDlg(QWidget* owner, AlbumDB& catalogue)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Catalogue(catalogue)
{
  setWindowTitle(QStringLiteral("创建新相册"));
  setFixedSize(425, 312);
  move(336, 232);

  Label1 = PlacedLabel(this, "Label1", QStringLiteral("已存在的相册："), QRect(8, 8, 84, 12));
  ListBox = Placed(new QListWidget(this), "ListBox", QRect(8, 24, 161, 265));
  ListBox->setSortingEnabled(false);
  Label2 = PlacedLabel(this, "Label2", QStringLiteral("相册名"), QRect(184, 32, 36, 12));
  Name = Placed(new QLineEdit(this), "Name", QRect(184, 48, 201, 20));
  Label3 = PlacedLabel(this, "Label3", QStringLiteral("保存路径"), QRect(184, 96, 48, 12));
  Location = Placed(new QLineEdit(this), "Location", QRect(184, 112, 201, 20));
  Browse = Placed(new QPushButton(QStringLiteral(">>"), this), "Browse", QRect(392, 112, 25, 20));
  checkboxCopyFile =
    Placed(new QCheckBox(QStringLiteral("保存备份"), this), "checkboxCopyFile", QRect(184, 216, 97, 17));
  BtnCancel = Placed(new QPushButton(QStringLiteral("放弃"), this), "BtnCancel", QRect(232, 264, 75, 25));
  BtnOK = Placed(new QPushButton(QStringLiteral("确定"), this), "BtnOK", QRect(328, 264, 75, 25));

  // Enter is OK's alone, whichever control has the focus; Esc is QDialog's
  // reject, which is what Cancel does.
  for (QPushButton* button : {Browse, BtnCancel, BtnOK})
    button->setAutoDefault(false);
  BtnOK->setDefault(true);

  // Each call puts its second control right after its first, so the calls must stay in this order
  // to form one chain.
  setTabOrder(BtnCancel, BtnOK);
  setTabOrder(BtnOK, ListBox);
  setTabOrder(ListBox, Name);
  setTabOrder(Name, Location);
  setTabOrder(Location, Browse);
  setTabOrder(Browse, checkboxCopyFile);
  Name->setFocus();

  connect(Name, &QLineEdit::textChanged, this, &TNewAlbumDlg::NameChange);
  // textEdited comes from the user's typing alone, not from setText. With textChanged, the default
  // folder written by FormCreate would already count as the user's choice.
  connect(Location, &QLineEdit::textEdited, this, [this] { m_LocationChosen = true; });
  connect(checkboxCopyFile, &QCheckBox::clicked, this, &TNewAlbumDlg::checkboxCopyFileClick);
  connect(Browse, &QPushButton::clicked, this, &TNewAlbumDlg::BrowseClick);
  connect(BtnOK, &QPushButton::clicked, this, &TNewAlbumDlg::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TNewAlbumDlg::BtnCancelClick);

  FormCreate();
}

// Sets the state the handlers build on: no copying, the folder controls off, and OK off because
// the name starts empty. The names put into ListBox are read back by BtnOKClick as the names
// taken.
void TNewAlbumDlg::FormCreate()
{
  CopyIntoAlbumFolder = false;
  checkboxCopyFile->setChecked(false);
  Location->setEnabled(false);
  Browse->setEnabled(false);
  Location->setText(QDir::toNativeSeparators(DefaultFolder(QString())));
  BtnOK->setEnabled(false);
  m_Catalogue.ListAlbums([this](const char* name) { ListBox->addItem(FromCatalogue(name)); });
}

// Until the user types or picks a folder, the location follows the name: "Trip" gives a folder
// Trip inside Pictures, and clearing the name goes back to Pictures itself.
void TNewAlbumDlg::NameChange()
{
  BtnOK->setEnabled(!Name->text().isEmpty());
  if (!m_LocationChosen)
    Location->setText(QDir::toNativeSeparators(DefaultFolder(Name->text())));
}

// The folder controls work only while copying is chosen, as BtnOKClick does not read Location
// otherwise.
void TNewAlbumDlg::checkboxCopyFileClick()
{
  CopyIntoAlbumFolder = checkboxCopyFile->isChecked();
  Location->setEnabled(CopyIntoAlbumFolder);
  Browse->setEnabled(CopyIntoAlbumFolder);
}

void TNewAlbumDlg::BrowseClick()
{
  FolderDialog chooser(this);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
    return;
  Location->setText(QDir::toNativeSeparators(chooser.selectedFiles().first()));
  // setText does not raise textEdited, so the flag is set by hand; otherwise the next letter typed
  // in Name would replace the chosen folder.
  m_LocationChosen = true;
}

// The name is checked before the folder is touched, so a refused name makes no folder here.
// AlbumName and AlbumFolder may already be filled when the folder fails, which is why they count
// only after Accepted.
void TNewAlbumDlg::BtnOKClick()
{
  // Enter reaches here too, also while the name is empty.
  if (Name->text().isEmpty())
    return;
  const QString name = Name->text();
  QStringList taken;
  for (int row = 0; row < ListBox->count(); ++row)
    taken << ListBox->item(row)->text();
  if (const int refusal = NameRefusal(taken, name); refusal >= 0) {
    ShowError(Str(refusal), this);
    return;
  }
  AlbumName = name;
  if (CopyIntoAlbumFolder) {
    AlbumFolder = AbsoluteFolder(Location->text());
    // EnsureFolder reports failure by throwing, so it runs inside Guarded; a false result leaves
    // the dialog open with the entries as typed.
    if (!Guarded([&] { EnsureFolder(AlbumFolder); }))
      return;
  }
  accept();
}

// Both tests work on the bytes ToCatalogue gives, as the limit counts bytes and not characters:
// 255 pass, 256 would leave no room for the NUL. A name that is both taken and too long is
// reported as taken.
int TNewAlbumDlg::NameRefusal(const QStringList& taken, const QString& name)
{
  const std::string stored = ToCatalogue(name);
  for (const QString& other : taken)
    if (SameAlbumName(ToCatalogue(other), stored))
      return StrNameInUse;
  if (stored.size() > std::size_t(MaxAlbumNameBytes))
    return StrNameTooLong;
  return -1;
}

void TNewAlbumDlg::BtnCancelClick()
{
  reject();
}

// With /home/user as home, "~/Trip" and "Trip" both become /home/user/Trip, while "/data/x/" stays
// absolute and becomes /data/x. "~other/x" is not expanded; it is taken as a relative path.
QString TNewAlbumDlg::AbsoluteFolder(const QString& typed)
{
  // Nothing typed stays nothing, and is refused as a path.
  if (typed.isEmpty())
    return typed;
  QString folder = QDir::fromNativeSeparators(typed);
  if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
    folder = QDir::homePath() + folder.mid(1);
  return QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(folder));
}

QString TNewAlbumDlg::DefaultFolder(const QString& albumName)
{
  // Empty when the platform knows no such place; a Pictures folder under home then stands in.
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty())
    pictures = QDir::home().filePath(QStringLiteral("Pictures"));
  // A name that could not be a folder's ("/" inside it) still gives one.
  QString folderName = albumName;
  // "2023/24" gives the single folder 2023_24, not a folder 24 inside 2023.
  folderName.replace(QLatin1Char('/'), QLatin1Char('_'));
  return folderName.isEmpty() ? QDir::cleanPath(pictures) : QDir::cleanPath(pictures + QLatin1Char('/') + folderName);
}

void TNewAlbumDlg::EnsureFolder(const QString& folder)
{
  // A NUL inside the path would end the C string early, and stat and mkdir would act on a shorter
  // path.
  if (folder.isEmpty() || folder.contains(QChar(u'\0')))
    RaiseMessage(StrBadPath);
  const QByteArray path = QFile::encodeName(folder);
  struct stat status;
  if (::stat(path.constData(), &status) == 0) {
    if (S_ISDIR(status.st_mode))
      return;
  } else if (errno == ENAMETOOLONG) {
    RaiseMessage(StrBadPath);
  }
  // mkdir makes one level only, so a missing parent fails here. So does a path that exists but is
  // no folder, with EEXIST; both end in StrCannotCreatePath. The mode is narrowed by the process's
  // umask.
  if (::mkdir(path.constData(), 0777) == 0)
    return;
  RaiseMessage(errno == ENAMETOOLONG ? StrBadPath : StrCannotCreatePath);
}

TRenameAlbumDlg::TRenameAlbumDlg(QWidget* owner, AlbumDB& catalogue, const QString& album)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Album(album)
{
  setWindowTitle(QStringLiteral("重命名相册"));
  setFixedSize(300, 104);

  Label1 = PlacedLabel(this, "Label1", QStringLiteral("新的相册名"), QRect(16, 12, 200, 16));
  Name = Placed(new QLineEdit(this), "Name", QRect(16, 32, 268, 20));
  BtnCancel = Placed(new QPushButton(QStringLiteral("放弃"), this), "BtnCancel", QRect(112, 68, 75, 25));
  BtnOK = Placed(new QPushButton(QStringLiteral("确定"), this), "BtnOK", QRect(208, 68, 75, 25));
  // Enter is OK's, Esc is QDialog's reject, as in the new-album dialog.
  for (QPushButton* button : {BtnCancel, BtnOK})
    button->setAutoDefault(false);
  BtnOK->setDefault(true);
  setTabOrder(Name, BtnOK);
  setTabOrder(BtnOK, BtnCancel);

  // The album's own name is not taken: another letter case of it is a rename.
  catalogue.ListAlbums([&](const char* name) {
    if (!SameAlbumName(name, ToCatalogue(album)))
      m_Taken << FromCatalogue(name);
  });
  Name->setText(album);
  Name->selectAll();
  Name->setFocus();

  connect(Name, &QLineEdit::textChanged, this, &TRenameAlbumDlg::NameChange);
  connect(BtnOK, &QPushButton::clicked, this, &TRenameAlbumDlg::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The text was set before the signal was connected, so the button is brought in step by hand. It
  // starts disabled, as the name is still the old one.
  NameChange();
}

void TRenameAlbumDlg::NameChange()
{
  // The comparison is exact, so changing "trip" to "Trip" enables OK.
  BtnOK->setEnabled(!Name->text().isEmpty() && Name->text() != m_Album);
}

void TRenameAlbumDlg::BtnOKClick()
{
  const QString name = Name->text();
  // Repeats the button's own condition, so an empty or unchanged name does nothing however this
  // slot is reached.
  if (name.isEmpty() || name == m_Album)
    return;
  if (const int refusal = TNewAlbumDlg::NameRefusal(m_Taken, name); refusal >= 0) {
    ShowError(Str(refusal), this);
    return;
  }
  AlbumName = name;
  accept();
}
