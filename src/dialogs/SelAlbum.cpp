/*
 * Shows the catalogue's albums with a cover and a picture count, and returns the chosen one in
 * SelectedAlbum. FormCreate fills the list, then LoadCovers starts a detached worker that looks up
 * cached thumbnails. The worker puts each result into CoverShare and emits CoversWaiting; the
 * queued connection runs TakeCovers in the chooser's thread, where the icons are set. Both sides
 * hold CoverShare, so the dialog can close while the worker is still running.
 */
#include "dialogs/SelAlbum.h"

#include "catalogue/Albumdb.h"
#include "display/ThumbnailCache.h"
#include "platform/DataFolder.h"
#include "platform/Texts.h"
#include "platform/Threads.h"

#include <QCollator>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The catalogue's bytes of a name ride on its item, so that the chosen name
// goes back exactly as stored, whatever its encoding.
constexpr int CatalogueNameRole = Qt::UserRole;
// In device-independent pixels: at a pixel ratio of 2, a cover is scaled to fit 48 by 48 real
// ones.
constexpr int CoverSize = 24;

// The name as Qt draws it, and the number of pictures at the right edge.
class CountDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The base class draws the item in a rectangle narrowed by the count's strip, so a long name
  // cannot run under the number. A count 20 pixels wide gets a strip of 28, with 4 of them free at
  // the right edge.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    const QString count = QString::number(index.data(TSelectAlbumFrm::PictureCountRole).toInt());
    const int width = option.fontMetrics.horizontalAdvance(count) + 8;
    QStyleOptionViewItem named = option;
    named.rect.setRight(option.rect.right() - width);
    QStyledItemDelegate::paint(painter, named, index);
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // The base class highlights only the narrowed rectangle, so the strip beside it is filled
    // here, starting one pixel past the name's right edge so that no gap shows.
    if (selected)
      painter->fillRect(QRect(named.rect.right() + 1, option.rect.top(), width, option.rect.height()),
                        option.palette.color(QPalette::Highlight));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, count);
    painter->restore();
  }
};

}  // namespace

// The hand-over between the cover worker and the chooser goes through lock:
// the covers found wait in found until the chooser takes them.
struct TSelectAlbumFrm::CoverShare {
  std::mutex lock;
  // Read by the worker and cleared by the chooser's destructor, both under lock; null tells the
  // worker to stop.
  TSelectAlbumFrm* owner = nullptr;
  std::vector<std::pair<int, QImage>> found;
};

TSelectAlbumFrm::TSelectAlbumFrm(QWidget* owner, AlbumDB& catalogue, bool forDelete)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ForDelete(forDelete),
    m_Catalogue(catalogue)
{
  setFixedSize(321, 289);
  move(453, 260);

  ListBox = new QListWidget(this);
  ListBox->setObjectName(QStringLiteral("ListBox"));
  ListBox->setGeometry(16, 16, 169, 256);
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setIconSize(QSize(CoverSize, CoverSize));
  ListBox->setItemDelegate(new CountDelegate(ListBox));
  BtnOK = new QPushButton(QStringLiteral("确定"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setGeometry(224, 32, 75, 25);
  BtnOK->setEnabled(false);
  BtnCancel = new QPushButton(QStringLiteral("取消"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setGeometry(224, 80, 75, 25);
  for (QPushButton* button : {BtnOK, BtnCancel})
    button->setAutoDefault(false);
  labelWarring = new QLabel(QStringLiteral("警告：相册被删除后将不能恢复"), this);
  labelWarring->setObjectName(QStringLiteral("labelWarring"));
  labelWarring->setGeometry(200, 152, 105, 25);
  labelWarring->setWordWrap(true);
  labelWarring->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Two lines of 12-pixel SimSun fill the place; a fallback face runs taller,
  // and the second line must not be cut off.
  labelWarring->resize(labelWarring->width(),
                       std::max(labelWarring->height(), 2 * labelWarring->fontMetrics().lineSpacing() + 1));
  // A label does not fill its own background by default, and the red set below would not show.
  labelWarring->setAutoFillBackground(true);
  QPalette red = labelWarring->palette();
  red.setColor(QPalette::Window, Qt::red);
  labelWarring->setPalette(red);

  setTabOrder(ListBox, BtnOK);
  setTabOrder(BtnOK, BtnCancel);
  ListBox->setFocus();

  if (ForDelete) {
    setWindowTitle(Str(StrChooseAlbumToDelete));
  } else {
    setWindowTitle(Str(StrChooseAlbumToOpen));
    labelWarring->hide();
  }

  connect(ListBox, &QListWidget::itemSelectionChanged, this, &TSelectAlbumFrm::ListBoxClick);
  connect(ListBox, &QListWidget::itemDoubleClicked, this, &TSelectAlbumFrm::ListBoxDblClick);
  connect(BtnOK, &QPushButton::clicked, this, &TSelectAlbumFrm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TSelectAlbumFrm::BtnCancelClick);

  FormCreate();
}

// Taking the lock waits until the worker is done with the owner pointer; at its next cover it
// finds null and ends. Without this the worker could emit through a pointer to a destroyed dialog.
// m_Covers is empty when no covers were asked for.
TSelectAlbumFrm::~TSelectAlbumFrm()
{
  if (!m_Covers)
    return;
  std::lock_guard lock(m_Covers->lock);
  m_Covers->owner = nullptr;
}

// The names are sorted before any item is made, because a cover finds its item by row number.
// Reordering the list afterwards would put covers on the wrong albums.
void TSelectAlbumFrm::FormCreate()
{
  std::vector<std::pair<QString, QByteArray>> albums;
  m_Catalogue.ListAlbums([&](const char* name) { albums.emplace_back(FromCatalogue(name), QByteArray(name)); });
  // The user's own order of words, letter case aside.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Names the collator holds equal keep the order the catalogue gave them in.
  std::stable_sort(albums.begin(), albums.end(),
                   [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
  // A blank cover keeps the names in line until the pictures come.
  QPixmap blank(CoverSize, CoverSize);
  blank.fill(Qt::transparent);
  std::vector<std::pair<int, std::string>> firstPictures;
  for (const auto& [shown, stored] : albums) {
    auto* item = new QListWidgetItem(QIcon(blank), shown, ListBox);
    item->setData(CatalogueNameRole, stored);
    // One read of the album's block; a damaged one shows no count.
    std::vector<std::string> pictures;
    // An album whose pictures cannot be read stays in the list with an empty set of pictures and
    // can still be chosen.
    try {
      pictures = m_Catalogue.Pictures(stored.constData());
    } catch (const std::exception&) {
      pictures.clear();
    }
    item->setData(PictureCountRole, int(pictures.size()));
    // The item just added is the last row, hence count() - 1. An album without pictures asks for
    // no cover and keeps the blank one.
    if (!pictures.empty())
      firstPictures.emplace_back(ListBox->count() - 1, pictures.front());
  }
  LoadCovers(std::move(firstPictures));
}

// The worker captures the share, the list of paths and the cache folder, but not this, so nothing
// it owns depends on the dialog's life. m_Covers must be set up and connected before the worker
// starts, as it may emit at once.
void TSelectAlbumFrm::LoadCovers(std::vector<std::pair<int, std::string>> firstPictures)
{
  if (firstPictures.empty())
    return;
  m_Covers = std::make_shared<CoverShare>();
  m_Covers->owner = this;
  // Queued, because the worker emits while holding the lock: a direct call would run TakeCovers on
  // the worker, wait for that same lock and touch widgets outside their thread.
  connect(this, &TSelectAlbumFrm::CoversWaiting, this, &TSelectAlbumFrm::TakeCovers,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  const ThumbnailFlavour flavour = devicePixelRatioF() > 1 ? ThumbnailFlavour::Large : ThumbnailFlavour::Normal;
  const qreal ratio = devicePixelRatioF();
  auto pictures = std::make_shared<std::vector<std::pair<int, std::string>>>(std::move(firstPictures));
  const int count = int(pictures->size());
  try {
    // The cache's files may sit on a slow disk: they are read on a worker,
    // each cover handed back as it is found.
    threads::StartDetached([share = m_Covers, pictures, flavour, ratio, folder = ThumbnailCacheFolder()] {
      const ThumbnailCache cache(folder);
      for (const auto& [row, path] : *pictures) {
        // Stays null when the file gives no stamp or the cache has no entry. It is handed over all
        // the same, so that m_CoversPending goes down for that row too.
        QImage cover;
        if (const std::optional<files::Stamp> stamp = files::Stamp::Of(path))
          if (const std::optional<ThumbnailCache::Entry> entry = cache.Find(path, flavour, *stamp, true))
            cover =
              entry->image.scaled(QSize(CoverSize, CoverSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        cover.setDevicePixelRatio(ratio);
        // Held across the emit, so the chooser cannot be destroyed between the test of owner and
        // its use.
        std::lock_guard lock(share->lock);
        if (!share->owner)
          return;
        share->found.emplace_back(row, std::move(cover));
        emit share->owner->CoversWaiting();
      }
    });
  } catch (const std::exception&) {
    // Without a worker the chooser goes without covers.
    return;
  }
  // CoverFound runs in this same thread, from the event loop, so no cover is counted down before
  // this line.
  m_CoversPending = count;
}

// The covers are swapped out under the lock and drawn after it is released, so the worker is not
// held up by the painting. One call may take several covers; the signals still queued then find
// nothing and do no harm.
void TSelectAlbumFrm::TakeCovers()
{
  std::vector<std::pair<int, QImage>> found;
  {
    std::lock_guard lock(m_Covers->lock);
    found.swap(m_Covers->found);
  }
  for (const auto& [row, cover] : found)
    CoverFound(row, cover);
}

void TSelectAlbumFrm::CoverFound(int row, const QImage& cover)
{
  --m_CoversPending;
  QListWidgetItem* item = ListBox->item(row);
  if (!item || cover.isNull())
    return;
  // Centres the cover on a transparent square, so that icons of every shape line up. At a ratio of
  // 2, a cover of 48 by 32 pixels measures 24 by 16 units and is drawn at (0, 4).
  QPixmap framed(QSize(CoverSize, CoverSize) * cover.devicePixelRatio());
  framed.setDevicePixelRatio(cover.devicePixelRatio());
  framed.fill(Qt::transparent);
  QPainter painter(&framed);
  const QSizeF size = cover.deviceIndependentSize();
  painter.drawImage(QPointF((CoverSize - size.width()) / 2, (CoverSize - size.height()) / 2), cover);
  painter.end();
  item->setIcon(QIcon(framed));
}

// OK starts disabled and is switched on by the first selection. BtnOKClick still tests for an
// empty selection itself.
void TSelectAlbumFrm::ListBoxClick()
{
  BtnOK->setEnabled(true);
}

void TSelectAlbumFrm::ListBoxDblClick()
{
  BtnOKClick();
}

void TSelectAlbumFrm::BtnOKClick()
{
  const QList<QListWidgetItem*> selected = ListBox->selectedItems();
  if (selected.isEmpty())
    return;
  SelectedAlbum = selected.first()->data(CatalogueNameRole).toByteArray().toStdString();
  done(QDialog::Accepted);
}

void TSelectAlbumFrm::BtnCancelClick()
{
  done(QDialog::Rejected);
}

// Enter is stopped before QDialog's own handling, which would press a default button, so here it
// neither chooses nor closes. Escape ends with Rejected, as Cancel does.
void TSelectAlbumFrm::keyPressEvent(QKeyEvent* event)
{
  switch (event->key()) {
  case Qt::Key_Escape:
    done(QDialog::Rejected);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    event->ignore();
    return;
  default:
    QDialog::keyPressEvent(event);
  }
}
