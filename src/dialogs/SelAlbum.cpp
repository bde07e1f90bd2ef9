#include "dialogs/SelAlbum.h"

#include "catalogue/Albumdb.h"
#include "platform/Texts.h"

#include <QCollator>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The catalogue's bytes of a name ride on its item, so that the chosen name
// goes back exactly as stored, whatever its encoding.
constexpr int CatalogueNameRole = Qt::UserRole;

}  // namespace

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

void TSelectAlbumFrm::FormCreate()
{
  std::vector<std::pair<QString, QByteArray>> albums;
  m_Catalogue.ListAlbums([&](const char* name) { albums.emplace_back(FromCatalogue(name), QByteArray(name)); });
  // The user's own order of words, letter case aside.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(albums.begin(), albums.end(),
                   [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
  for (const auto& [shown, stored] : albums) {
    auto* item = new QListWidgetItem(shown, ListBox);
    item->setData(CatalogueNameRole, stored);
  }
}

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

void TSelectAlbumFrm::keyPressEvent(QKeyEvent* event)
{
  switch (event->key()) {
  case Qt::Key_Escape:
  case Qt::Key_Return:
  case Qt::Key_Enter:
    event->ignore();
    return;
  default:
    QDialog::keyPressEvent(event);
  }
}
