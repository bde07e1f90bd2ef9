// Pictures dropped on the main window's list from a file manager. They take
// the add-pictures dialog's own road (its mask, its duplicates, its commit
// with the copy rules, long paths, progress and cancel), so that a drop and
// the dialog never disagree about what an album receives.
#include "catalogue/Albumdb.h"
#include "dialogs/addpicdlg.h"
#include "platform/MessageBoxes.h"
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

// Takes the drag events of the list's viewport before the list, whose own
// handling would move items about.
class DropTaker : public QObject {
public:
  DropTaker(TMainForm* form) : QObject(form), m_Form(form) {}

  bool eventFilter(QObject* watched, QEvent* event) override
  {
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
  ListView->setDragDropMode(QAbstractItemView::DropOnly);
  ListView->viewport()->setAcceptDrops(true);
  ListView->viewport()->installEventFilter(new DropTaker(this));
}

void TMainForm::AddDroppedPictures(const QStringList& paths)
{
  Guarded([&] {
    const QStringList pictures = TAddPictureDlg::PicturesOf(paths);
    if (pictures.isEmpty())
      return;
    const bool albumOnShow = !m_ShownAlbum.empty();
    TAddPictureDlg adder(this, m_Catalogue);
    connect(&adder, &TAddPictureDlg::AlbumMadeCurrent, this, &TMainForm::ListAddedAlbum);
    adder.AddFiles(pictures);
    if (albumOnShow) {
      // As Edit › Add pictures followed at once by 完成.
      SelectShownAlbum();
      adder.SetTargetAlbum(m_Catalogue.CurrentAlbumName());
      adder.CreateClick();
    } else {
      adder.SetTargetAlbum(std::string());
      adder.exec();
    }
  });
}
