#include "shell/AlbumUndo.h"

#include <exception>
#include <utility>

TAlbumCommand::TAlbumCommand(const QString& text, Step undo, Step redo, std::string* failure)
  : m_Undo(std::move(undo)), m_Redo(std::move(redo)), m_Failure(failure)
{
  setText(text);
}

void TAlbumCommand::undo()
{
  Run(m_Undo);
}

void TAlbumCommand::redo()
{
  // Pushed after the change was made: the push's redo is not another change.
  if (!m_Pushed) {
    m_Pushed = true;
    return;
  }
  Run(m_Redo);
}

void TAlbumCommand::Run(const Step& step)
{
  try {
    step();
  } catch (const std::exception& error) {
    if (m_Failure)
      *m_Failure = error.what();
    setObsolete(true);
  }
}
