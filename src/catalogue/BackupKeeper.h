// Keeps backups of a catalogue without asking (Backups.h): one of the
// catalogue as it stood before the first change of a run, and then one at
// most every hour while changes are made.
//
// The copying never holds up the thread that uses the catalogue: when the
// catalogue is opened, a worker copies it aside, synced and checked; the
// first change only has that copy named (by the worker), and the copy is of
// the catalogue before the change because the catalogue's revision has not
// moved since. Should the change come before the copy is done, the copy is
// made again of the catalogue after it. The hourly ones are copied by a
// worker while no write is under way, between two equal readings of the
// revision. One worker at a time does the keeper's jobs in turn; nothing
// waits for it, and what it fails at is only counted (Progress).
#pragma once

#include "catalogue/Albumdb.h"
#include "catalogue/Backups.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct BackupKeeperOptions {
  std::chrono::steady_clock::duration interval = std::chrono::hours(1);
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  // What the backups are named after.
  std::function<BackupTime()> wallClock = LocalTimeNow;
  // Runs a job: on a worker of its own (threads::StartDetached) unless a
  // test runs it in place.
  std::function<void(std::function<void()>)> start;
};

class BackupKeeper : public CatalogueWatch {
public:
  // Watches the catalogue from now on (AlbumDB::SetWatch).
  explicit BackupKeeper(AlbumDB& catalogue, BackupKeeperOptions options = {});
  // Stops watching; a job under way goes on to its end on its worker.
  ~BackupKeeper() override;
  BackupKeeper(const BackupKeeper&) = delete;
  BackupKeeper& operator=(const BackupKeeper&) = delete;

  void CatalogueOpened() override;
  void BeforeChange() override;

  struct Report {
    bool busy = false;  // a worker is doing a job
    int kept = 0;       // backups named
    int failed = 0;     // jobs that failed
    std::string lastKept;
    std::string lastError;
  };
  Report Progress() const;

private:
  struct Job;
  struct Shared;
  void Request(Job job);
  static void Work(const std::shared_ptr<Shared>& shared);

  AlbumDB& m_Catalogue;
  BackupKeeperOptions m_Options;
  std::shared_ptr<Shared> m_Shared;
  // On the catalogue's thread only.
  bool m_KeptThisRun = false;
  std::chrono::steady_clock::time_point m_LastKept{};
};
