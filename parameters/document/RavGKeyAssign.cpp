/*
 * Constructs, copies, compares and releases the key assignment, the text histories and the window
 * positions. Assign does the copying for the copy constructors and assignment operators. The key
 * assignment and the window positions can each hold one further object of their own type, with a
 * flag that says whether to delete it. Replacing that object follows one order: make the new copy,
 * release the old object, then store the copy.
 */
#include "parameters/document/RavGKeyAssign.h"

#include <algorithm>

#include "RavZ/foundation/RavZStatus.h"

namespace {

// Allocates n owned elements; false when the block cannot be made (the
// buffer is then empty).
template <class T>
bool RavGKeyAssignAlloc(RavZBuffer<T>& buffer, int32_t n) {
  // An empty source is a normal case, so a count of 0 frees the buffer and reports success.
  if (n <= 0) {
    buffer.Free();
    return true;
  }
  return buffer.AllocWithRetry(n, true, -1) != nullptr;
}

// The typed buffer leaves scalar elements uninitialised; these start at 0.
template <class T>
bool RavGWndPosAllocZero(RavZBuffer<T>& buffer, int32_t n) {
  if (!RavGKeyAssignAlloc(buffer, n)) return false;
  std::fill_n(buffer.GetData(), buffer.GetCount(), T{});
  return true;
}

}  // namespace

// --- Key assignment ----------------------------------------------------------

bool RavGKeyAssign::RavGKeyAssignItem::IsEqual(const RavGKeyAssignItem& other) const {
  if (GetCount() != other.GetCount()) return false;
  const int32_t n = GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const FUNCTION_KEY* a = GetAt(i);
    const FUNCTION_KEY* b = other.GetAt(i);
    if (!a || !b || *a != *b) return false;
  }
  return true;
}

RavGKeyAssign::RavGKeyAssign() {
  RavGKeyAssignAlloc(m_Items, kFunctionCount);
  // The fill runs only after a successful allocation; a failure leaves the table empty, with count
  // 0.
  if (RavGKeyAssignAlloc(m_FunctionTable, kFunctionCount))
    std::fill_n(m_FunctionTable.GetData(), m_FunctionTable.GetCount(), FUNCTION_NONE);
}

RavGKeyAssign::RavGKeyAssign(const RavGKeyAssign& other) : RavGEnvironmentBase(other) { Assign(other); }

RavGKeyAssign::~RavGKeyAssign() {
  ReleaseAttached();
  m_FunctionTable.Free();
  m_Items.Free();
}

// Pointer and flag are cleared together, so a second call does nothing.
void RavGKeyAssign::ReleaseAttached() {
  if (m_Attached && m_bAttachedOwned) delete m_Attached;
  m_Attached = nullptr;
  m_bAttachedOwned = 0;
}

int16_t RavGKeyAssign::Assign(const RavGKeyAssign& other) {
  // Needed because the allocations below would replace the very buffers being copied from.
  if (&other == this) return 0;
  int16_t status = 0;
  const int32_t items = other.m_Items.GetValidCount();
  if (RavGKeyAssignAlloc(m_Items, items)) {
    for (int32_t i = 0; i < items; ++i) m_Items[i].Copy(other.m_Items[i]);
  } else {
    // A failure here doesn't end the copy: the mode and the function table are still taken, and
    // the status is kept for the return.
    status = RAVZ_ST_ALLOC;
  }
  m_Mode = other.m_Mode;
  const int32_t functions = other.m_FunctionTable.GetValidCount();
  if (RavGKeyAssignAlloc(m_FunctionTable, functions)) {
    std::copy_n(other.m_FunctionTable.GetData(), functions, m_FunctionTable.GetData());
  } else {
    status = RAVZ_ST_ALLOC;
  }
  return status;
}

bool RavGKeyAssign::IsEqual(const RavGKeyAssign& other) const {
  if (m_Mode != other.m_Mode) return false;
  const int32_t n = m_Items.GetValidCount();
  // Assignments of one process all hold the same count; an other with fewer
  // items differs from this one.
  if (other.m_Items.GetValidCount() < n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (m_Items[i].IsNotEqual(other.m_Items[i])) return false;
  return true;
}

void RavGKeyAssign::SetAttached(const RavGKeyAssign& other) {
  RavGKeyAssign* copy = nullptr;
  try {
    // The tagged constructor skips the 1000-entry tables, since Assign sizes both buffers from the
    // source.
    copy = new RavGKeyAssign(EmptyTag{});
    copy->Assign(other);
  } catch (...) {
    delete copy;
    copy = nullptr;
  }
  // Released only after the copy is made, because other may be the attached object itself.
  ReleaseAttached();
  m_Attached = copy;
  m_bAttachedOwned = copy ? 1 : 0;
}

// --- String history ------------------------------------------------------------

void RavGStringHistory::Assign(const RavGStringHistory& other) {
  if (&other == this) return;
  m_Lists.Copy(other.m_Lists);
}

// --- Window positions -------------------------------------------------------------

RavGEnvironmentWndPos::RavGEnvironmentWndPos(uint8_t savedCopy) : m_bSavedCopy(savedCopy) {
  // All three tables are indexed by window and start at zero.
  RavGWndPosAllocZero(m_Rects, kWindowCount);
  RavGWndPosAllocZero(m_WindowFlags, kWindowCount);
  RavGWndPosAllocZero(m_WindowValues, kWindowCount);
}

RavGEnvironmentWndPos::~RavGEnvironmentWndPos() {
  m_ListViews.RemoveAll();
  ReleaseSaved();
  m_ValueList.RemoveAll();
  m_WindowValues.Free();
  m_WindowFlags.Free();
  m_Rects.Free();
}

void RavGEnvironmentWndPos::ReleaseSaved() {
  if (m_Saved && m_bSavedOwned) delete m_Saved;
  m_Saved = nullptr;
  m_bSavedOwned = 0;
}

void RavGEnvironmentWndPos::Assign(const RavGEnvironmentWndPos& other) {
  if (&other == this) return;
  m_Rects = other.m_Rects;
  m_WindowFlags = other.m_WindowFlags;
  m_WindowValues = other.m_WindowValues;
  m_ValueList.Copy(other.m_ValueList);
  std::copy_n(other.m_Values, 4, m_Values);
  m_bSavedCopy = other.m_bSavedCopy;
  m_ListViews.Copy(other.m_ListViews);
  // This comes last because other may be this object's own saved layout, which SetSaved deletes;
  // everything else has been read by then. SetSaved calls Assign in turn, so a chain of saved
  // layouts is copied down to the first null.
  SetSaved(other.m_Saved);
}

void RavGEnvironmentWndPos::SetSaved(const RavGEnvironmentWndPos* layout) {
  RavGEnvironmentWndPos* copy = nullptr;
  // The layout may be (or hold) the current saved one: the copy is made
  // before anything is released.
  if (layout) {
    try {
      copy = new RavGEnvironmentWndPos(uint8_t{0});
      copy->Assign(*layout);
      // Set after Assign, which would otherwise overwrite it with the source's flag.
      copy->m_bSavedCopy = 1;
    } catch (...) {
      delete copy;
      copy = nullptr;
    }
  }
  ReleaseSaved();
  m_Saved = copy;
  m_bSavedOwned = copy ? 1 : 0;
}
