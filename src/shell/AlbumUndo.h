// The album changes of a run as commands of the main window's undo stack.
// A command holds what it takes to make its change again and to take it
// back, as two steps; each step is one crash-safe change of the catalogue
// and whatever the window shows of it. The change itself is made before the
// command is pushed, so the stack's first redo does nothing.
#pragma once

#include <QUndoCommand>

#include <functional>
#include <string>

class TAlbumCommand : public QUndoCommand {
public:
  // A step throws Exception, with a ready message, when the catalogue
  // refuses the change; it has then changed nothing.
  using Step = std::function<void()>;

  // failure: where a failed step leaves its message for the window to show
  // once the stack has returned (a box shown inside the stack's call could
  // start another undo through the event loop).
  TAlbumCommand(const QString& text, Step undo, Step redo, std::string* failure);

  void undo() override;
  void redo() override;

private:
  // A step that fails makes the command obsolete: the stack drops it, and
  // the catalogue stays as that step found it, which is where the commands
  // on either side of it left it.
  void Run(const Step& step);

  Step m_Undo;
  Step m_Redo;
  std::string* m_Failure;
  bool m_Pushed = false;
};
