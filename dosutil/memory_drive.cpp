/*
 * Keeps a whole disc as a tree of nodes reached from a root. Path operations walk the tree from
 * the root, and creating or opening a file hands out a handle that shares the node, so its reads
 * and writes act on the tree's own data. Handles and drive also share one count of bytes in use,
 * which file data alone raises; directories and names cost nothing. Closing a handle settles the
 * archive bit, the times and a requested read-only bit. A replacement file is built outside the
 * tree under a temporary name, then committed into a directory or abandoned.
 */
#include "dosutil/memory_drive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "dosutil/dos_name.h"

namespace {

// The attribute bits a caller may store. Masking with this drops a directory or volume bit passed
// in, so a node's kind can't be changed through its attributes.
constexpr int kKeptBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// One file or directory. A file uses data and a directory uses children. Held by shared pointer,
// so a handle keeps its node alive even after the entry has left the tree.
struct Node {
  bool dir = false;
  std::string data;
  int attr = 0;  // without the directory bit, which comes from dir
  uint16_t date = 0;
  uint16_t time = 0;
  std::map<std::string, std::shared_ptr<Node>> children;  // by DOS name, in byte order
};

void now(uint16_t* date, uint16_t* time) {
  DateTime dt;
  clock_get(&dt);
  pack_dostime(dt, date, time);
}

// The disc's bytes in use, shared by the drive and its open files.
struct Usage {
  // Both counts are in bytes, not clusters. Whatever changes the length of a node's data, or drops
  // a node that has data, must adjust used to match.
  uint64_t capacity = 0;
  uint64_t used = 0;
};

// An open file: a position of its own over a shared node. Two handles on one file see each other's
// data at once, while times set through a handle stay private to it until close.
class MemoryFile : public DriveFile {
 public:
  MemoryFile(std::shared_ptr<Node> node, std::shared_ptr<Usage> usage, bool writable,
             int attr_on_close)
      : node_(std::move(node)),
        usage_(std::move(usage)),
        writable_(writable),
        attr_on_close_(attr_on_close) {}

  int read(void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    // A seek may have left the position beyond the end, so this test also keeps the subtraction
    // below from wrapping. End of file is success with zero bytes done.
    if (pos_ >= node_->data.size()) return 0;
    const size_t n = std::min<size_t>(count, node_->data.size() - pos_);
    std::memcpy(buffer, node_->data.data() + pos_, n);
    pos_ += n;
    *done = static_cast<unsigned>(n);
    return 0;
  }

  int write(const void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    if (!writable_) return kErrAccessDenied;
    // Set before any byte is stored, so a zero-length write or one cut short by a full disc still
    // counts as a change at close.
    written_ = true;
    if (count == 0) {
      // A write of no bytes sets the file's length to the current position, the DOS way to
      // truncate or extend.
      resize(pos_);
      return 0;
    }
    // A write past the end of the disc is short, as on a full DOS disc.
    const uint64_t end = pos_ + count;
    // Only bytes past the present end need new space. With 20 bytes of data, position 15 and count
    // 10, the end is 25 and grow is 5; overwriting inside the file needs none.
    const uint64_t grow = end > node_->data.size() ? end - node_->data.size() : 0;
    uint64_t allowed = count;
    int rc = 0;
    if (grow > usage_->capacity - usage_->used) {
      // Takes off the part that doesn't fit. Appending 16 bytes with 10 free gives 16 - (16 - 10)
      // = 10: ten bytes are stored and reported in done, along with the disc-full error.
      allowed = count - (grow - (usage_->capacity - usage_->used));
      rc = kErrDiscFull;
    }
    // Must come before the copy, which needs the room in the string. If the position was past the
    // end, the gap is filled with zero bytes and counted as used.
    if (pos_ + allowed > node_->data.size()) resize(pos_ + allowed);
    std::memcpy(node_->data.data() + pos_, buffer, allowed);
    pos_ += allowed;
    *done = static_cast<unsigned>(allowed);
    return rc;
  }

  // Method 0 counts from the start, 1 from the position, 2 from the end. Going past the end is
  // allowed and changes no data; a result below zero is refused and the position stays.
  int seek(int64_t offset, int method, int64_t* position) override {
    int64_t base = 0;
    if (method == 1)
      base = static_cast<int64_t>(pos_);
    else if (method == 2)
      base = static_cast<int64_t>(node_->data.size());
    else if (method != 0)
      return kErrInvalidFunction;
    if (base + offset < 0) return kErrSeek;
    pos_ = static_cast<uint64_t>(base + offset);
    *position = static_cast<int64_t>(pos_);
    return 0;
  }

  int get_time(uint16_t* date, uint16_t* time) override {
    *date = time_set_ ? date_ : node_->date;
    *time = time_set_ ? time_ : node_->time;
    return 0;
  }

  // Only remembered here. The node takes the values at close, so later writes through this handle
  // don't override them.
  int set_time(uint16_t date, uint16_t time) override {
    time_set_ = true;
    date_ = date;
    time_ = time;
    return 0;
  }

  // Applies what was put off while the file was open. A second close reports an invalid handle and
  // changes nothing.
  int close() override {
    if (closed_) return kErrInvalidHandle;
    closed_ = true;
    if (written_) {
      node_->attr |= kAttrArchive;
      // The clock stamps a written file only when no time was set by hand; a time that was set is
      // stored below even if nothing was written.
      if (!time_set_) now(&node_->date, &node_->time);
    }
    if (time_set_) {
      node_->date = date_;
      node_->time = time_;
    }
    // The test for a negative value matters: opening an existing file passes -1, which has every
    // bit set and would otherwise make the file read-only.
    if (attr_on_close_ >= 0 && (attr_on_close_ & kAttrReadOnly)) node_->attr |= kAttrReadOnly;
    return 0;
  }

 private:
  // The one place a handle changes the file's length, so that used moves with it. The two branches
  // keep the unsigned subtraction from wrapping.
  void resize(uint64_t size) {
    const uint64_t old = node_->data.size();
    if (size > old)
      usage_->used += size - old;
    else
      usage_->used -= old - size;
    node_->data.resize(size);
  }

  std::shared_ptr<Node> node_;
  std::shared_ptr<Usage> usage_;
  bool writable_;
  int attr_on_close_;
  uint64_t pos_ = 0;
  bool written_ = false;
  bool time_set_ = false;
  bool closed_ = false;
  uint16_t date_ = 0;
  uint16_t time_ = 0;
};

class MemoryDrive : public Drive {
 public:
  explicit MemoryDrive(const MemoryDriveOptions& options)
      : options_(options), root_(std::make_shared<Node>()), usage_(std::make_shared<Usage>()) {
    root_->dir = true;
    now(&root_->date, &root_->time);
    usage_->capacity = options.capacity_bytes;
  }

  int get_attr(const std::string& path, int* attr) override {
    std::shared_ptr<Node> node;
    const int rc = find(path, &node);
    if (rc != 0) return rc;
    *attr = attr_of(*node);
    return 0;
  }

  int do_set_attr(const std::string& path, int attr, int) override {
    std::shared_ptr<Node> node;
    const int rc = find(path, &node);
    if (rc != 0) return rc;
    // Replaces the stored bits as a whole instead of adding to them; the entry's date and time
    // stay as they were.
    node->attr = attr & kKeptBits;
    return 0;
  }

  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override {
    if (mode < 0 || mode > 2) return kErrInvalidAccess;
    std::shared_ptr<Node> node;
    const int rc = find(path, &node);
    if (rc != 0) return rc;
    if (node->dir) return kErrAccessDenied;
    if (mode != 0 && (node->attr & kAttrReadOnly)) return kErrAccessDenied;
    *file = std::make_unique<MemoryFile>(node, usage_, mode != 0, -1);
    return 0;
  }

  int do_create(const std::string& path, int attr, const HostMeta*, bool exclusive,
                std::unique_ptr<DriveFile>* file) override {
    return create_file(path, attr, exclusive, file);
  }

  int remove(const std::string& path) override {
    Node* parent = nullptr;
    std::string leaf;
    const int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    const auto it = parent->children.find(leaf);
    if (it == parent->children.end()) return kErrFileNotFound;
    if (it->second->dir || (it->second->attr & kAttrReadOnly)) return kErrAccessDenied;
    // Gives the space back while the iterator still reaches the node; after the erase it would be
    // invalid.
    usage_->used -= it->second->data.size();
    parent->children.erase(it);
    return 0;
  }

  int do_rename(const std::string& from, const std::string& to) override {
    Node* from_parent = nullptr;
    Node* to_parent = nullptr;
    std::string from_leaf, to_leaf;
    int rc = parent_of(from, &from_parent, &from_leaf);
    if (rc != 0) return rc;
    rc = parent_of(to, &to_parent, &to_leaf);
    if (rc != 0) return rc;
    const auto it = from_parent->children.find(from_leaf);
    if (it == from_parent->children.end()) return kErrFileNotFound;
    // This copy of the pointer keeps the node alive between leaving one directory and entering the
    // other. The data isn't copied, and a directory takes its children along.
    std::shared_ptr<Node> node = it->second;
    from_parent->children.erase(it);
    to_parent->children.emplace(to_leaf, std::move(node));
    return 0;
  }

  int do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                  const HostMeta*) override {
    Node* parent = nullptr;
    std::string leaf;
    const int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    auto node = std::make_shared<Node>();
    node->dir = true;
    // A date of 0 means none was given, since a packed DOS date has no month or day 0. The time
    // argument is then ignored too.
    if (date != 0) {
      node->date = date;
      node->time = time;
    } else {
      now(&node->date, &node->time);
    }
    parent->children.emplace(leaf, std::move(node));
    return 0;
  }

  int remove_dir(const std::string& path) override {
    // The root has no parent entry: parent_of would return the root itself with an empty leaf, and
    // the answer would be a missing path instead of a refusal.
    if (path == "\\") return kErrAccessDenied;
    Node* parent = nullptr;
    std::string leaf;
    const int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    const auto it = parent->children.find(leaf);
    if (it == parent->children.end() || !it->second->dir) return kErrPathNotFound;
    if (!it->second->children.empty() || (it->second->attr & kAttrReadOnly))
      return kErrAccessDenied;
    parent->children.erase(it);
    return 0;
  }

  int remove_tree(const std::string& path) override {
    if (path == "\\") return kErrAccessDenied;
    Node* parent = nullptr;
    std::string leaf;
    int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    const auto it = parent->children.find(leaf);
    if (it == parent->children.end() || !it->second->dir) return kErrPathNotFound;
    // On failure the directory stays, but whatever was deleted before the entry that stopped it is
    // gone.
    rc = empty_tree(*it->second);
    if (rc != 0) return rc;
    parent->children.erase(it);
    return 0;
  }

  int list(const std::string& dir, DirEntries* entries) override {
    std::shared_ptr<Node> node;
    int rc = find(dir, &node);
    // A missing directory is reported as a missing path even when find says file not found. The
    // null node isn't touched, because rc is tested first.
    if (rc != 0 || !node->dir) return kErrPathNotFound;
    entries->clear();
    if (dir == "\\") {
      if (!options_.label.empty()) entries->push_back(label_entry());
    } else {
      entries->push_back(entry_of(".", *node));
      // Cuts the last component: "\A\B" gives "\A", while "\A" gives an empty string, which stands
      // for the root below.
      const std::string up = dir.substr(0, dir.rfind('\\'));
      std::shared_ptr<Node> parent;
      if (find(up.empty() ? "\\" : up, &parent) == 0) entries->push_back(entry_of("..", *parent));
    }
    for (const auto& [name, child] : node->children) entries->push_back(entry_of(name, *child));
    return 0;
  }

  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    std::shared_ptr<Node> node;
    if (find(dir, &node) != 0 || !node->dir) return kErrPathNotFound;
    if (name == "." || name == "..") {
      if (dir == "\\") return kErrFileNotFound;
      if (name == ".") {
        *entry = entry_of(".", *node);
        return 0;
      }
      const std::string up = dir.substr(0, dir.rfind('\\'));
      std::shared_ptr<Node> parent;
      if (find(up.empty() ? "\\" : up, &parent) != 0) return kErrPathNotFound;
      *entry = entry_of("..", *parent);
      return 0;
    }
    // The label is matched in its dotted form, as list shows it, and comes before a file of the
    // same name.
    if (dir == "\\" && !options_.label.empty() && name == label_entry().name) {
      *entry = label_entry();
      return 0;
    }
    const auto it = node->children.find(name);
    if (it == node->children.end()) return kErrFileNotFound;
    *entry = entry_of(it->first, *it->second);
    return 0;
  }

  // A replacement is a node outside every directory until its commit.
  int do_create_replacement(const std::string& path, int attr, const HostMeta*,
                            std::unique_ptr<DriveFile>* file, std::string* temp_name) override {
    Node* parent = nullptr;
    std::string leaf;
    const int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    auto node = std::make_shared<Node>();
    // The read-only bit is held back here and goes to the handle, which sets it at close.
    node->attr = (attr & kKeptBits & ~kAttrReadOnly) | kAttrArchive;
    now(&node->date, &node->time);
    *temp_name = "replacement " + std::to_string(++replacements_made_);
    // The pending map owns the node until commit or abandon. Its data counts as used from the
    // first write, so the old file and its replacement both take space until the commit.
    pending_[*temp_name] = node;
    *file = std::make_unique<MemoryFile>(node, usage_, true, attr);
    return 0;
  }

  int commit_replacement(const std::string& temp_name, const std::string& path) override {
    const auto p = pending_.find(temp_name);
    if (p == pending_.end()) return kErrFileNotFound;
    Node* parent = nullptr;
    std::string leaf;
    int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    const auto it = parent->children.find(leaf);
    if (it != parent->children.end()) {
      // A refusal leaves the pending entry in place, so the caller can still abandon it.
      if (it->second->dir || (it->second->attr & kAttrReadOnly)) return kErrAccessDenied;
      usage_->used -= it->second->data.size();
    }
    // Puts the new node in the old one's place. Its bytes were counted as they were written, so
    // only the old file's were subtracted.
    parent->children[leaf] = p->second;
    pending_.erase(p);
    return 0;
  }

  int abandon_replacement(const std::string& temp_name) override {
    const auto p = pending_.find(temp_name);
    if (p == pending_.end()) return kErrFileNotFound;
    usage_->used -= p->second->data.size();
    pending_.erase(p);
    return 0;
  }

  int disk_info(DiskInfo* info) override {
    const uint64_t cluster = static_cast<uint64_t>(options_.cluster_bytes);
    info->media = options_.media;
    info->bytes_per_sector = 512;
    info->sectors_per_cluster = options_.cluster_bytes / 512;
    info->total_clusters =
        static_cast<uint32_t>(std::min<uint64_t>(usage_->capacity / cluster, 0xFFFFFFFFu));
    // Space is counted in bytes and rounded down to whole clusters. With the default 64 MiB and
    // 4096-byte clusters there are 16384 in total, and a single byte in use leaves 16383 free.
    info->free_clusters = static_cast<uint32_t>(
        std::min<uint64_t>((usage_->capacity - usage_->used) / cluster, 0xFFFFFFFFu));
    return 0;
  }

  int disc_status(int* bios_status) override {
    *bios_status = 0;
    return 0;
  }
  int label(std::string* text) override {
    *text = options_.label;
    return 0;
  }
  int host_path(const std::string&, std::string*) override { return kErrInvalidFunction; }

 private:
  static int attr_of(const Node& node) { return node.attr | (node.dir ? kAttrDirectory : 0); }

  static DirEntry entry_of(const std::string& name, const Node& node) {
    DirEntry e;
    std::memcpy(e.name, name.c_str(), std::min<size_t>(name.size(), 12));
    e.attr = static_cast<uint8_t>(attr_of(node));
    e.date = node.date;
    e.time = node.time;
    e.size = node.dir ? 0 : node.data.size();
    return e;
  }

  DirEntry label_entry() {
    DirEntry e;
    std::string name = options_.label.substr(0, 11);
    // Long labels get a dot after eight characters, as a file name would: "BACKUPDISK1" becomes
    // "BACKUPDI.SK1", 12 bytes at most.
    if (name.size() > 8) name = name.substr(0, 8) + "." + name.substr(8);
    std::memcpy(e.name, name.c_str(), name.size());
    e.attr = kAttrVolume;
    e.date = root_->date;
    e.time = root_->time;
    return e;
  }

  // The node of a drive-relative path: 0, 2 when the last component is
  // missing, 3 when a directory on the way is.
  int find(const std::string& path, std::shared_ptr<Node>* out) {
    std::shared_ptr<Node> node = root_;
    // Skips the leading backslash. For "\" the loop doesn't run and the root is the result; for
    // "\A\B" it looks up "A" from position 1, then "B" from position 3.
    size_t pos = 1;
    while (pos < path.size()) {
      size_t end = path.find('\\', pos);
      const bool last = end == std::string::npos;
      if (last) end = path.size();
      // A file in the middle of a path can't be entered, so this is a missing path, not a missing
      // file.
      if (!node->dir) return kErrPathNotFound;
      const auto it = node->children.find(path.substr(pos, end - pos));
      if (it == node->children.end()) return last ? kErrFileNotFound : kErrPathNotFound;
      node = it->second;
      pos = end + 1;
    }
    *out = std::move(node);
    return 0;
  }

  // Splits a path into its directory's node and its last name, which need not exist. The raw
  // pointer is owned by the tree and holds only while that directory stays in it.
  int parent_of(const std::string& path, Node** parent, std::string* leaf) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return kErrPathNotFound;
    std::shared_ptr<Node> dir;
    const int rc = find(slash == 0 ? "\\" : path.substr(0, slash), &dir);
    if (rc != 0 || !dir->dir) return kErrPathNotFound;
    *parent = dir.get();
    *leaf = path.substr(slash + 1);
    return 0;
  }

  int create_file(const std::string& path, int attr, bool exclusive,
                  std::unique_ptr<DriveFile>* file) {
    Node* parent = nullptr;
    std::string leaf;
    int rc = parent_of(path, &parent, &leaf);
    if (rc != 0) return rc;
    if (exclusive && parent->children.count(leaf) != 0) return kErrFileExists;
    // Indexing adds an empty slot when the name is new, so the exclusive test has to come first.
    // An existing node is emptied and reused, which means handles already open on it see the new
    // contents.
    std::shared_ptr<Node>& slot = parent->children[leaf];
    if (slot) {
      usage_->used -= slot->data.size();
      slot->data.clear();
    } else {
      slot = std::make_shared<Node>();
    }
    slot->attr = (attr & kKeptBits & ~kAttrReadOnly) | kAttrArchive;
    now(&slot->date, &slot->time);
    *file = std::make_unique<MemoryFile>(slot, usage_, true, attr);
    return 0;
  }

  // Empties a directory in byte order, stopping at the first read-only
  // entry as a delete would.
  int empty_tree(Node& dir) {
    if (dir.attr & kAttrReadOnly) return kErrAccessDenied;
    for (auto it = dir.children.begin(); it != dir.children.end();) {
      Node& child = *it->second;
      if (child.dir) {
        const int rc = empty_tree(child);
        if (rc != 0) return rc;
      } else if (child.attr & kAttrReadOnly) {
        return kErrAccessDenied;
      } else {
        usage_->used -= child.data.size();
      }
      // Erasing returns the next entry, which keeps the loop valid. It comes after the space was
      // given back, since the child may be destroyed here.
      it = dir.children.erase(it);
    }
    return 0;
  }

  MemoryDriveOptions options_;
  std::shared_ptr<Node> root_;
  std::shared_ptr<Usage> usage_;
  std::map<std::string, std::shared_ptr<Node>> pending_;
  // Raised before each use and never lowered, so a temporary name isn't handed out again after a
  // commit or an abandon.
  unsigned replacements_made_ = 0;
};

}  // namespace

// The drive keeps its own copy of the options, so the caller's need not outlive this call.
std::unique_ptr<Drive> make_memory_drive(const MemoryDriveOptions& options) {
  return std::make_unique<MemoryDrive>(options);
}
