/*
 * Turns each cancel poll into a call of the installed callback, or asks the base class when there
 * is none.
 */
#include "RavE/manager/RavEProgress.h"

bool RavEProgress::IsCanceled() {
  if (m_callback == nullptr) return RavZProgress::IsCanceled();
  if (m_callback(100, GetReportedPercent(), m_context, &m_name) == 0) SetCanceled();
  return m_cancelled != 0;
}

void RavEProgress::SetCallback(RavEProgressCallback callback, void* context, const char* name) {
  m_callback = callback;
  m_context = context;
  // A null name keeps the previous one.
  if (name != nullptr) m_name = name;
}
