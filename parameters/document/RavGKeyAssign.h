// The list-shaped parts of the application environment: the assignment of
// keys to the application's functions, named histories of entered texts,
// and the window positions with their list-view layouts.  The application
// defines what the functions, key codes and per-window values mean; the
// engine constructs, copies, compares and releases them with the
// environment.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"

// The type base of the environment: the application's functions and key
// codes (both 32-bit; the application assigns the values).
class RavGEnvironmentBase {
 public:
  enum FUNCTION : int32_t { FUNCTION_NONE = -1 };
  enum FUNCTION_KEY : int32_t { FUNCTION_KEY_NONE = 0 };
};

class RavGKeyAssign : public RavGEnvironmentBase {
 public:
  static constexpr int32_t kFunctionCount = 1000;

  // The key codes of one function, in the order they were assigned.
  class RavGKeyAssignItem : public RavZListTemplate<FUNCTION_KEY> {
   public:
    RavGKeyAssignItem() = default;
    RavGKeyAssignItem(const RavGKeyAssignItem& other) : RavZListTemplate<FUNCTION_KEY>(other) {}
    RavGKeyAssignItem& operator=(const RavGKeyAssignItem& other) {
      Copy(other);
      return *this;
    }
    ~RavGKeyAssignItem() override = default;
    // The same number of codes, equal in order.
    virtual bool IsEqual(const RavGKeyAssignItem& other) const;
    virtual bool IsNotEqual(const RavGKeyAssignItem& other) const { return !IsEqual(other); }
  };

  // 1000 empty items, no attached assignment, mode 0, every function-table
  // entry FUNCTION_NONE.
  RavGKeyAssign();
  // Empty buffers, then Assign from the other (so its counts).
  RavGKeyAssign(const RavGKeyAssign& other);
  RavGKeyAssign& operator=(const RavGKeyAssign& other) {
    Assign(other);
    return *this;
  }
  // Deletes an owned attached assignment, then the function table and the
  // items.
  virtual ~RavGKeyAssign();

  // Items (each key list replaced by copies, in order), mode and function
  // table from the other; the attached assignment is not touched.  Nothing
  // happens for the object itself.  0, or RAVZ_ST_ALLOC when a buffer cannot
  // be made (the buffers are then empty).
  virtual int16_t Assign(const RavGKeyAssign& other);
  // Modes equal and, over this assignment's items, every item equal; the
  // function table and the attached assignments are not compared.
  virtual bool IsEqual(const RavGKeyAssign& other) const;

  // Holds a new copy of the given assignment as the attached one, deleting
  // the current one when owned; a copy that cannot be made leaves none.
  void SetAttached(const RavGKeyAssign& other);
  const RavGKeyAssign* GetAttached() const { return m_Attached; }

  int32_t GetItemCount() const { return m_Items.GetValidCount(); }
  RavGKeyAssignItem* GetItem(int32_t function) const { return m_Items.GetAtChecked(function); }
  FUNCTION* GetFunctionEntry(int32_t index) const { return m_FunctionTable.GetAtChecked(index); }
  int32_t GetFunctionTableCount() const { return m_FunctionTable.GetValidCount(); }

  RavZBuffer<RavGKeyAssignItem> m_Items;
  RavGKeyAssign* m_Attached = nullptr;
  uint8_t m_bAttachedOwned = 0;
  int32_t m_Mode = 0;
  RavZBuffer<FUNCTION> m_FunctionTable;

 private:
  struct EmptyTag {};
  explicit RavGKeyAssign(EmptyTag) {}
  void ReleaseAttached();
};

// Named histories of texts the user entered.  Reference counted; only ever
// made as a copy of another history.
class RavGStringHistory : public RavZObjContents {
 public:
  class RavGStringHistoryList {
   public:
    RavZString m_Name;
    RavZListTemplate<RavZString> m_Entries;
  };

  RavGStringHistory() = default;
  RavGStringHistory(const RavGStringHistory& other) : RavZObjContents() { Assign(other); }
  RavGStringHistory& operator=(const RavGStringHistory& other) {
    Assign(other);
    return *this;
  }
  ~RavGStringHistory() override = default;

  // Replaces the named lists by copies of the other's, in order; nothing
  // for the object itself.
  void Assign(const RavGStringHistory& other);

  RavZListTemplate<RavGStringHistoryList> m_Lists;
};

// The positions of the application's 49 windows, two tables of per-window
// values, a value list, four values, an optional saved layout and the
// list-view layouts.  A layout held as the saved layout of another carries
// the saved-copy flag 1.
class RavGEnvironmentWndPos {
 public:
  static constexpr int32_t kWindowCount = 49;

  // A list view's layout: two values and the column values.
  class RavGEnvListViewInfo {
   public:
    int32_t m_Value1 = 0;
    int32_t m_Value2 = 0;
    RavZBuffer<int32_t> m_Columns;
  };

  explicit RavGEnvironmentWndPos(uint8_t savedCopy);
  RavGEnvironmentWndPos(const RavGEnvironmentWndPos& other) : RavGEnvironmentWndPos(uint8_t{0}) { Assign(other); }
  RavGEnvironmentWndPos& operator=(const RavGEnvironmentWndPos& other) {
    Assign(other);
    return *this;
  }
  ~RavGEnvironmentWndPos();

  // Every member from the other, the saved layout copied through SetSaved;
  // nothing for the object itself.
  void Assign(const RavGEnvironmentWndPos& other);
  // A copy of the layout (with its own saved layout, recursively) flagged 1
  // becomes the saved layout; null removes it.
  void SetSaved(const RavGEnvironmentWndPos* layout);
  const RavGEnvironmentWndPos* GetSaved() const { return m_Saved; }

  RavZBuffer<RavZRect> m_Rects;
  RavZBuffer<int32_t> m_WindowFlags;
  RavZBuffer<int32_t> m_WindowValues;
  RavZListTemplate<int32_t> m_ValueList;
  int32_t m_Values[4] = {-1, -1, 0, 0};
  RavGEnvironmentWndPos* m_Saved = nullptr;
  uint8_t m_bSavedOwned = 0;
  uint8_t m_bSavedCopy = 0;
  RavZListTemplate<RavGEnvListViewInfo> m_ListViews;

 private:
  void ReleaseSaved();
};
