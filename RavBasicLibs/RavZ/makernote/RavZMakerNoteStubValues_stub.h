// The process-wide record of maker-note values that a stand-in parser
// answers in place of reading its maker's note.
//
// The Canon, Nikon and Sony parsers of this folder read the TIFF structure of
// a file for real but do not yet parse their maker's note or heap; until
// they do, each answers its note queries from one record per class, set by
// a test or a fuzz target.  A process-wide record is needed because the
// parsers are made out of the caller's reach (the inputs' constructors, the
// parser factory, the path classification each make their own).  A value
// the record does not hold answers as a missing tag.
#pragma once

#include <memory>
#include <mutex>

template <class Values>
class RavZMakerNoteStubValues_stub {
 public:
  // Replaces the record by a copy of values; null clears it.
  static void Set(const Values* values) {
    std::shared_ptr<const Values> copy = values ? std::make_shared<const Values>(*values) : nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    Slot() = std::move(copy);
  }
  // The current record (an empty record when none is set).
  static std::shared_ptr<const Values> Get() {
    std::lock_guard<std::mutex> guard(Lock());
    if (!Slot()) Slot() = std::make_shared<const Values>();
    return Slot();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::shared_ptr<const Values>& Slot() {
    static std::shared_ptr<const Values> slot;
    return slot;
  }
};
