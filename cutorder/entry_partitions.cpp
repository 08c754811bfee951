#include "cutorder/entry_partitions.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <queue>

#include "common/host/error.h"

namespace {

// A line in a part's stream: this header, then the four texts one after the other.
struct LineHeader {
  std::uint64_t line_and_mark;  // the line's number times two, plus one when marked
  std::uint64_t fingerprint;
  std::uint32_t sizes[4];
};

// Deeper splits than this are not tried: a part still too large after so many is one
// whose lines a split does not tell apart.
constexpr unsigned kMostLevels = 8;
// Streams merged at once: each reads through a buffer of its own. More are merged into
// one first.
constexpr std::size_t kMostMerged = 128;
constexpr std::size_t kMergeBufferBytes = 8 << 10;
// The buffers of all the streams of one merge: fewer bytes each when there are more.
constexpr std::size_t kMergeBuffersInAll = 512 << 10;
// A part is read through a larger one while it is deduplicated, alone.
constexpr std::size_t kDeduplicationBufferBytes = 64 << 10;

void put_line(ScratchStream& stream, std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& entry,
              bool marked) {
  LineHeader header{line * 2 + (marked ? 1 : 0), fingerprint, {}};
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // The record layer holds a whole text in memory: one of 4 GiB would not get here.
    if (entry[i].size() > std::numeric_limits<std::uint32_t>::max()) fail(msg::kOutOfMemory);
    header.sizes[i] = static_cast<std::uint32_t>(entry[i].size());
  }
  stream.write(&header, sizeof header);
  for (std::string_view text : entry) stream.write(text.data(), text.size());
}

// The texts of the line whose header was just read, into `texts` (which hold while
// `storage` does).
void take_texts(ScratchStream& stream, const LineHeader& header, EntryTexts& texts, std::string& storage) {
  std::size_t total = 0;
  for (std::uint32_t size : header.sizes) total += size;
  storage.resize(total);
  if (!stream.read(storage.data(), total) && total > 0) fail(msg::kDeviceIoError);
  const char* at = storage.data();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = std::string_view(at, header.sizes[i]);
    at += header.sizes[i];
  }
}

bool take_line(ScratchStream& stream, LineHeader& header, EntryTexts& texts, std::string& storage) {
  if (!stream.read(&header, sizeof header)) return false;
  take_texts(stream, header, texts, storage);
  return true;
}

bool marked_of(const LineHeader& header) { return (header.line_and_mark & 1) != 0; }

// Which of `count` parts (a power of two) a fingerprint goes to at a level of splitting:
// other bits at every level, and none that the entry set's table takes for its slots
// and tags, so that the entries of one part still spread over its table.
std::size_t part_of(std::uint64_t fingerprint, unsigned level, std::size_t count) {
  std::uint64_t value = fingerprint ^ (0x9e3779b97f4a7c15ULL * (level + 1));
  value ^= value >> 31;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 29;
  return count == 1 ? 0 : static_cast<std::size_t>(value >> (64 - std::countr_zero(count)));
}

}  // namespace

EntryPartitions::EntryPartitions(std::string folder, EntryPartitionLimits limits, std::uint64_t first_line)
    : folder_(std::move(folder)), limits_(limits), next_line_(first_line) {
  limits_.parts = std::bit_floor(std::max<std::size_t>(limits_.parts, 2));
  parts_ = new_parts(limits_.parts);
}

std::vector<EntryPartitions::Part> EntryPartitions::new_parts(std::size_t count) const {
  std::vector<Part> parts;
  parts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) parts.emplace_back(ScratchStream(folder_, limits_.buffer_bytes));
  return parts;
}

void EntryPartitions::add_to(Part& part, std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& entry,
                             bool marked) {
  if (part.count == 0) part.first_fingerprint = fingerprint;
  part.one_fingerprint = part.one_fingerprint && fingerprint == part.first_fingerprint;
  ++part.count;
  put_line(part.lines, line, fingerprint, entry, marked);
}

void EntryPartitions::add_line(std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& entry, bool marked) {
  add_to(parts_[part_of(fingerprint, 0, parts_.size())], line, fingerprint, entry, marked);
}

void EntryPartitions::resolve(const Visit& visit) {
  for (Part& part : parts_) part.lines.end_writing(kDeduplicationBufferBytes);
  for (Part& part : parts_) {
    resolve_part(part, 1);
    part = Part(ScratchStream(folder_, 0));
  }
  set_.reset();
  merge(sources_, visit);
  sources_.clear();
}

void EntryPartitions::resolve_part(Part& part, unsigned level) {
  if (part.count == 0) return;
  // Small enough for memory whatever it holds, or past any use of a split.
  if (part.lines.size() <= limits_.part_bytes || part.one_fingerprint || level >= kMostLevels) {
    deduplicate(part, false);
    return;
  }
  // A larger part may still hold few entries: tried in memory first when it may well fit;
  // one far larger is split at once.
  if (part.lines.size() <= 2 * limits_.part_bytes) {
    if (deduplicate(part, true)) return;
    part.lines.rewind();
  }
  std::vector<Part> pieces = split(part, level);
  for (Part& piece : pieces) {
    // A split that kept every line together would only repeat itself.
    if (piece.count == part.count) {
      deduplicate(piece, false);
    } else {
      resolve_part(piece, level + 1);
    }
    piece = Part(ScratchStream(folder_, 0));
  }
}

std::vector<EntryPartitions::Part> EntryPartitions::split(Part& part, unsigned level) {
  // As many pieces as the part needs to come out at the size deduplicated without a try.
  const std::uint64_t needed = part.lines.size() / std::max<std::size_t>(limits_.part_bytes, 1) + 1;
  const std::size_t count = std::clamp<std::size_t>(std::bit_ceil(needed), 2, limits_.parts);
  std::vector<Part> pieces = new_parts(count);
  LineHeader header;
  EntryTexts texts;
  std::string storage;
  while (take_line(part.lines, header, texts, storage)) {
    add_to(pieces[part_of(header.fingerprint, level, count)], header.line_and_mark / 2, header.fingerprint, texts,
           marked_of(header));
  }
  for (Part& piece : pieces) piece.lines.end_writing();
  return pieces;
}

// The numbers and flags of the part's first lines, kept with the part for the merge.
// With `only_in_memory`, false when its distinct entries do not fit, and nothing kept.
bool EntryPartitions::deduplicate(Part& part, bool only_in_memory) {
  // One set for part after part, while it stays in memory: its memory is used again.
  if (set_ && !set_->spilled()) {
    set_->clear(part.count);
  } else {
    set_.emplace(folder_, limits_.set, part.count);
  }
  EntrySet& set = *set_;
  // In memory unless the part is one of those that no split could make smaller.
  ScratchStream first_lines(folder_, limits_.part_bytes / 4);
  LineHeader header;
  EntryTexts texts;
  std::string storage;
  while (take_line(part.lines, header, texts, storage)) {
    bool added;
    if (only_in_memory) {
      const auto in_memory = set.add_in_memory(header.fingerprint, texts, marked_of(header));
      if (!in_memory) return false;
      added = *in_memory;
    } else {
      added = set.add(header.fingerprint, texts, marked_of(header));
    }
    if (added) first_lines.write(&header.line_and_mark, sizeof header.line_and_mark);
  }
  first_lines.end_writing();
  if (!firsts_file_) firsts_file_ = std::make_shared<SharedScratchFile>(folder_);
  // The set keeps its entries in the order they came, and so in the order of their lines,
  // with their flags as all the lines left them.
  ScratchStream firsts(firsts_file_, limits_.buffer_bytes);
  set.for_each([&](std::uint64_t, const EntryTexts&, bool marked) {
    std::uint64_t line_and_mark;
    if (!first_lines.read(&line_and_mark, sizeof line_and_mark)) fail(msg::kDeviceIoError);
    line_and_mark = (line_and_mark & ~std::uint64_t{1}) | (marked ? 1 : 0);
    firsts.write(&line_and_mark, sizeof line_and_mark);
  });
  firsts.end_writing(kMergeBufferBytes);
  part.lines.rewind(kMergeBufferBytes);
  keep(Source{std::move(part.lines), std::move(firsts)});
  return true;
}

void EntryPartitions::keep(Source source) {
  sources_.push_back(std::move(source));
  if (sources_.size() < kMostMerged) return;
  // As many sources as are merged at once: into one, which frees their files.
  if (!merged_file_) merged_file_ = std::make_shared<SharedScratchFile>(folder_);
  ScratchStream merged(merged_file_, limits_.buffer_bytes);
  merge(sources_, [&](std::uint64_t line, std::uint64_t fingerprint, const EntryTexts& texts, bool marked) {
    put_line(merged, line, fingerprint, texts, marked);
  });
  merged.end_writing(kMergeBufferBytes);
  sources_.clear();
  sources_.push_back(Source{std::move(merged), std::nullopt});
}

bool EntryPartitions::find_next(Source& source) {
  if (source.firsts) {
    std::uint64_t line_and_mark;
    if (!source.firsts->read(&line_and_mark, sizeof line_and_mark)) return false;
    source.line = line_and_mark / 2;
    source.marked = (line_and_mark & 1) != 0;
    return true;
  }
  LineHeader header;
  if (!source.lines.read(&header, sizeof header)) return false;
  source.line = header.line_and_mark / 2;
  source.marked = marked_of(header);
  source.fingerprint = header.fingerprint;
  std::copy(std::begin(header.sizes), std::end(header.sizes), source.sizes.begin());
  return true;  // the texts follow, for texts_of_next
}

EntryTexts EntryPartitions::texts_of_next(Source& source, std::string& storage) {
  LineHeader header{source.line * 2, source.fingerprint, {}};
  if (source.firsts) {
    // The part's lines in order up to the first line found: the others are later lines
    // of entries already merged.
    for (;;) {
      if (!source.lines.read(&header, sizeof header)) fail(msg::kDeviceIoError);
      if (header.line_and_mark / 2 == source.line) break;
      std::uint64_t total = 0;
      for (std::uint32_t size : header.sizes) total += size;
      source.lines.skip(total);
    }
    source.fingerprint = header.fingerprint;
  } else {
    std::copy(source.sizes.begin(), source.sizes.end(), std::begin(header.sizes));
  }
  EntryTexts texts;
  take_texts(source.lines, header, texts, storage);
  return texts;
}

void EntryPartitions::merge(std::vector<Source>& sources, const LineVisit& visit) {
  struct Head {
    std::uint64_t line;
    std::size_t source;
  };
  const auto later = [](const Head& one, const Head& other) { return one.line > other.line; };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  const std::size_t buffer = std::clamp<std::size_t>(kMergeBuffersInAll / std::max<std::size_t>(sources.size(), 1),
                                                     1 << 10, kMergeBufferBytes);
  for (Source& source : sources) {
    source.lines.set_read_buffer(buffer);
    if (source.firsts) source.firsts->set_read_buffer(buffer / 4);  // 8 bytes an entry, against a line
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (find_next(sources[i])) heads.push({sources[i].line, i});
  }
  std::string storage;
  while (!heads.empty()) {
    Source& source = sources[heads.top().source];
    const std::size_t i = heads.top().source;
    heads.pop();
    const EntryTexts texts = texts_of_next(source, storage);
    visit(source.line, source.fingerprint, texts, source.marked);
    if (find_next(source)) heads.push({source.line, i});
  }
}
