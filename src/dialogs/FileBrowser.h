// The file browser of the add-pictures dialog: a drive chooser, a folder
// list and a file list that follow one another. The folder list makes the
// folder it shows the process's current folder, where the new-album dialog
// looks for its default copy folder.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

// The mounted volumes, with the home folder first.
class TDriveComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TDriveComboBox(QWidget* parent);
  // The root of the chosen entry.
  QString Drive() const;
  // Chooses the entry holding the folder, without raising Changed.
  void FollowFolder(const QString& folder);

signals:
  void Changed(const QString& root);
};

// The folder and its parents down from the root, then its sub-folders; a
// double-click or Enter opens one.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TDirectoryListBox(QWidget* parent);
  QString Directory() const { return m_Directory; }
  void SetDirectory(const QString& folder);

signals:
  void Changed(const QString& folder);

private:
  QString m_Directory;
};

// The files of one folder that match a mask of patterns separated by ";",
// letter case aside.
class TFileListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TFileListBox(QWidget* parent);
  void SetMask(const QString& mask);
  QString Mask() const { return m_Patterns.join(QLatin1Char(';')); }
  void SetDirectory(const QString& folder);
  // The selected file's full path; empty when none is selected.
  QString FileName() const;
  // The full path of the entry in that row; empty when there is none.
  QString FileAt(int row) const;
  // Selects the entry after the current one; after the last, none. Raises
  // no change: the caller runs what a change runs.
  void SelectNext();

private:
  void Fill();
  QString m_Directory;
  QStringList m_Patterns;
};
