// The filling of the thumbnail list: which of an album's pictures exist is
// found on a worker, since a stalled network mount would otherwise freeze
// the window, and those that do are handed to the list a batch at a time,
// a turn of the event loop each, so that it paints and scrolls meanwhile.
//
// A fill's life:
// - Start: the paths go to a worker (or the worker reads them first, as a
//   large album's are), which checks them in album order (one listing per
//   folder) and passes on those found as it goes.
// - each turn: on the UI thread, up to a turn's worth of the pictures found
//   so far reach List, in album order.
// - end: once every picture is checked and listed, Ended names the pictures
//   not found, in album order. A read that fails ends the fill with Failed
//   instead, before anything is listed.
// Cancel (or a new Start, or destroying the fill) drops what the worker
// finds afterwards: nothing more reaches List, Ended or Failed, and the worker, even
// one stuck on a stalled mount, is let go, never waited for. Without a
// worker thread the pictures are checked on the calling thread, and List and
// Ended are called before Start returns. UI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPictureFill : public QObject {
  Q_OBJECT
public:
  using ListFunction = std::function<void(std::vector<std::string> found)>;
  using EndFunction = std::function<void(std::vector<std::string> missing)>;
  using FailFunction = std::function<void(std::exception_ptr failure)>;
  // Runs on the worker; what it throws reaches Failed.
  using ReadFunction = std::function<std::vector<std::string>()>;

  TPictureFill(ListFunction list, EndFunction ended, FailFunction failed, QObject* parent = nullptr);
  ~TPictureFill() override;

  void Start(std::vector<std::string> paths);
  void Start(ReadFunction read);
  void Cancel();
  // From Start until Ended has been called, or Cancel.
  bool Running() const { return m_Running; }

signals:
  // Sent by the worker, under the shared lock, when it has handed over:
  // connected to Turn on the fill's thread, so that only Qt's own queued
  // call crosses threads, never an object the worker made.
  void TurnDue();

private:
  struct Shared;
  // Under the shared lock, from a worker: a turn to take what it handed over.
  static void PostTurnLocked(Shared& shared);
  static void ReadAndCheck(Shared& shared, const ReadFunction& read);
  static void Check(Shared& shared, std::vector<std::string> paths);
  // Lists what the worker has found since the last turn, a turn's worth.
  void Turn();
  // The next turn, after the timers that are due: a turn posted as an
  // event would run before them, and a long fill would hold them all up.
  void PostTurn();

  ListFunction m_List;
  EndFunction m_Ended;
  FailFunction m_Failed;
  std::shared_ptr<Shared> m_Shared;
  bool m_Running = false;
  QTimer m_NextTurn;
  // Found and not yet listed: m_Found from m_FoundAt on.
  std::vector<std::string> m_Found;
  std::size_t m_FoundAt = 0;
};
