// The file browser of the add-pictures dialog: a drive chooser, a folder
// list and a file list that follow one another. The folder list makes the
// folder it shows the process's current folder, where the new-album dialog
// looks for its default copy folder.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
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

  // Typing a folder's first letters goes to the next folder whose name
  // starts with them, letter case aside; the indent that shows its level
  // is not part of its name.
  void keyboardSearch(const QString& search) override;

signals:
  void Changed(const QString& folder);

private:
  QString m_Directory;
  QString m_Typed;
  QElapsedTimer m_SinceTyped;
};

// The names of the files of the folder that match any of the patterns,
// letter case aside, sorted by name as the file list shows them.
QStringList MatchingFiles(const QString& folder, const QStringList& patterns);
// Whether a file's name matches a mask of patterns separated by ";",
// letter case aside.
bool MatchesMask(const QString& fileName, const QString& mask);

// The files of one folder that match a mask of patterns separated by ";",
// letter case aside. Several may be selected at once (Shift, Ctrl, Ctrl+A).
class TFileListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TFileListBox(QWidget* parent);
  void SetMask(const QString& mask);
  QString Mask() const { return m_Patterns.join(QLatin1Char(';')); }
  void SetDirectory(const QString& folder);
  // The file last clicked or stepped to, when it is selected; otherwise the
  // first selected one. Empty when none is selected.
  QString FileName() const;
  // The row of that file; -1 when none is selected.
  int FileRow() const;
  // The full paths of every selected file, in list order.
  QStringList FileNames() const;
  // The full path of the entry in that row; empty when there is none.
  QString FileAt(int row) const;
  // Selects the entry after the last selected one (or after the current one
  // when none is), alone; after the last entry, none. Raises no change: the
  // caller runs what a change runs.
  void SelectNext();

private:
  void Fill();
  QString m_Directory;
  QStringList m_Patterns;
};
