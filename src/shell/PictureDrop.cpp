// Pictures dropped on the main window's list from a file manager. They take
// the add-pictures dialog's own rules (its mask, its duplicates, its commit
// and what it says of paths left out), so that a drop and the dialog never
// disagree about what an album receives.
#include "adding/AddPictures.h"
#include "catalogue/Albumdb.h"
#include "dialogs/addpicdlg.h"
#include "platform/MessageBoxes.h"
#include "platform/Texts.h"
#include "shell/Main.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList LocalFiles(const QMimeData* data)
{
  QStringList paths;
  if (!data || !data->hasUrls())
    return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile())
      paths << url.toLocalFile();
  return paths;
}

// Takes the drag events of files from outside before the list, whose own
// handling is for moving its rows.
class DropTaker : public QObject {
public:
  DropTaker(TMainForm* form) : QObject(form), m_Form(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // The list's own rows dragged within it are the list's to move.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop) {
      const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
      if (data && data->hasFormat(TPictureModel::RowsMimeType))
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (LocalFiles(drag->mimeData()).isEmpty())
        drag->ignore();
      else
        drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalFiles(drop->mimeData());
      if (paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // The file manager waits for the drop to end: the dialog, or a long
      // copy, comes after it has.
      QMetaObject::invokeMethod(
        m_Form, [form = m_Form, paths] { form->AddDroppedPictures(paths); }, Qt::QueuedConnection);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
    }
  }

private:
  TMainForm* m_Form;
};

}  // namespace

void TMainForm::AcceptPictureDrops()
{
  ListView->viewport()->setAcceptDrops(true);
  ListView->viewport()->installEventFilter(new DropTaker(this));
}

void TMainForm::AddDroppedPictures(const QStringList& paths)
{
  Guarded([&] {
    const QStringList pictures = NewChoices({}, TAddPictureDlg::PicturesOf(paths));
    if (pictures.isEmpty())
      return;
    if (m_ShownAlbum.empty()) {
      // A new album needs its name: File › New with the pictures chosen.
      TAddPictureDlg adder(this, m_Catalogue);
      connect(&adder, &TAddPictureDlg::AlbumMadeCurrent, this, &TMainForm::ListAddedAlbum);
      adder.AddFiles(pictures);
      adder.SetTargetAlbum(std::string());
      adder.exec();
      return;
    }
    // As Edit › Add pictures followed at once by 完成, without the dialog.
    PictureAddition addition;
    addition.album = m_ShownAlbum;
    const std::vector<std::string> before = m_Catalogue.Pictures(addition.album.c_str());
    for (const QString& picture : pictures)
      addition.sources.push_back(ToCatalogue(picture));
    const AdditionOutcome outcome = AddPicturesToAlbum(m_Catalogue, addition);
    RecordPicturesChange(QStringLiteral("添加图片"), addition.album, before);
    TAddPictureDlg::ShowLeftOut(addition, outcome, this);
    m_Catalogue.SelectAlbum(addition.album.c_str());
    FillPictureList();
  });
}
