/*
 * Shows how far a copy has come, in a window-modal box with a count, a file name and a bar. The
 * constructor leaves the labels empty, so the code that copies calls Advance before each picture
 * and once after the last. Cancel only rejects the dialog; no copying is stopped here.
 */
#include "dialogs/CopyProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TCopyProgress::TCopyProgress(QWidget* owner, int total)
  : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_Total(total)
{
  setObjectName(QStringLiteral("CopyProgress"));
  setWindowTitle(QStringLiteral("复制图片"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(360);

  Count = new QLabel(this);
  Count->setObjectName(QStringLiteral("Count"));
  FileName = new QLabel(this);
  FileName->setObjectName(QStringLiteral("FileName"));
  // A long name must not widen the window.
  FileName->setMinimumWidth(1);
  Bar = new QProgressBar(this);
  Bar->setObjectName(QStringLiteral("Bar"));
  // A range of 0 to 0 would turn the bar into a busy indicator, so an empty copy gets 0 to 1.
  Bar->setRange(0, std::max(total, 1));
  BtnCancel = new QPushButton(QStringLiteral("取消"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  // Keeps Enter from pressing Cancel.
  BtnCancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Count);
  layout->addWidget(FileName);
  layout->addWidget(Bar);
  layout->addLayout(buttons);

  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCopyProgress::Advance(int done, const QString& next)
{
  // The count names the picture in hand, not those finished: done 2 of 5 shows 3 / 5. After the
  // last, done 5 would give 6 and is held at 5 / 5.
  Count->setText(QStringLiteral("正在复制图片 %1 / %2").arg(std::min(done + 1, m_Total)).arg(m_Total));
  FileName->setText(next);
  Bar->setValue(done);
}
