// What a power cut leaves on the disk, rebuilt from the file calls that
// files::Recorder() saw, in the way SQLite's crash tests model a disk:
//
// - a write reaches the disk at the latest when its file is synced; until
//   then it may or may not have, independently of the other writes;
// - a create, rename, link or removal reaches it when its folder is synced,
//   and not before (the simple, strict model of a folder); syncing a folder
//   puts the names of that folder alone on the disk.
//
// Feed the events in order with Apply; at any moment Images(path) gives the
// contents the named file may have after a cut: the synced contents alone,
// with every unsynced write, and with every unsynced write but one.
#pragma once

#include "platform/Files.h"

#include "common/byte_writer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PowerCutModel {
public:
  void Apply(const files::FileEvent& event)
  {
    using Kind = files::FileEvent::Kind;
    switch (event.kind) {
    case Kind::Open:
      if (!m_Names.contains(event.path))  // opened with O_CREAT
        m_Names[event.path] = NewFile();
      m_Open[event.fd] = m_Names[event.path];
      break;
    case Kind::Create:
      m_Names[event.path] = m_Open[event.fd] = NewFile();
      break;
    case Kind::Write:
      m_Files.at(std::size_t(m_Open.at(event.fd))).unsynced.push_back({event.offset, event.bytes});
      break;
    case Kind::Sync: {
      File& file = m_Files.at(std::size_t(m_Open.at(event.fd)));
      for (const auto& [offset, bytes] : file.unsynced)
        Put(file.synced, offset, bytes);
      file.unsynced.clear();
      break;
    }
    case Kind::SyncFolder: {
      const std::string folder = WithoutTrailingSlash(event.path);
      std::erase_if(m_SyncedNames, [&](const auto& name) { return FolderOf(name.first) == folder; });
      for (const auto& [name, file] : m_Names)
        if (FolderOf(name) == folder)
          m_SyncedNames[name] = file;
      break;
    }
    case Kind::Rename:
      m_Names[event.newPath] = m_Names.at(event.path);
      m_Names.erase(event.path);
      break;
    case Kind::Link:
      m_Names[event.newPath] = m_Names.at(event.path);
      break;
    case Kind::Remove:
      m_Names.erase(event.path);
      break;
    }
  }

  struct Image {
    std::string what;  // which unsynced writes it holds
    Bytes bytes;
  };
  // Every content the file of this name may have after a cut now; none when
  // the name itself may be gone.
  std::vector<Image> Images(const std::string& path) const
  {
    const auto found = m_SyncedNames.find(path);
    if (found == m_SyncedNames.end())
      return {};
    const File& file = m_Files.at(std::size_t(found->second));
    const std::size_t n = file.unsynced.size();
    std::vector<Image> images{{"no unsynced write", With(file, n)}};
    if (n > 0)
      images.push_back({"every unsynced write", With(file, n + 1)});
    for (std::size_t skip = 0; n > 1 && skip < n; ++skip)
      images.push_back(
        {"every unsynced write but #" + std::to_string(skip + 1) + " of " + std::to_string(n), With(file, skip)});
    return images;
  }

private:
  struct File {
    Bytes synced;
    std::vector<std::pair<std::uint64_t, std::string>> unsynced;
  };

  static std::string WithoutTrailingSlash(std::string path)
  {
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    return path;
  }
  static std::string FolderOf(const std::string& path)
  {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : WithoutTrailingSlash(path.substr(0, slash + 1));
  }

  int NewFile()
  {
    m_Files.emplace_back();
    return int(m_Files.size() - 1);
  }

  static void Put(Bytes& bytes, std::uint64_t offset, const std::string& data)
  {
    if (bytes.size() < offset + data.size())
      bytes.resize(offset + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(offset));
  }

  // The synced contents with the unsynced writes applied in order, except
  // the one at `skip`; skip == size: none of them, skip > size: all.
  static Bytes With(const File& file, std::size_t skip)
  {
    Bytes bytes = file.synced;
    if (skip == file.unsynced.size())
      return bytes;
    for (std::size_t i = 0; i < file.unsynced.size(); ++i)
      if (i != skip)
        Put(bytes, file.unsynced[i].first, file.unsynced[i].second);
    return bytes;
  }

  std::vector<File> m_Files;
  std::map<std::string, int> m_Names;        // as the running program sees the folder
  std::map<std::string, int> m_SyncedNames;  // as the disk holds it
  std::map<int, int> m_Open;                 // descriptor -> file
};
