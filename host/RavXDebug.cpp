// Assertion report of the host layer.
#include "host/RavXDebug.h"

#include "platform/rav_threadstart.h"
#include "platform/rav_messagebox.h"
#include "platform/rav_thread.h"
#include "platform/rav_threadproc.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZDebug.h"

// The old nice value is read before the priority changes, because it is what gets restored once
// the box is answered.
int RavXMessageBoxRaised(const char* text, UINT style) {
  int previous = RavPlatformGetCurrentThreadNice();
  RavPlatformSetCurrentThreadPriorityClass(RAV_PRIORITY_HIGHEST);
  Sleep(0);
  int answer = RavPlatformMessageBox(text, style);
  RavPlatformSetCurrentThreadNice(previous);
  return answer;
}

RavXDebugAssertReport::RavXDebugAssertReport() : m_creator(GetCurrentThreadId()) {}

RavXDebugAssertReport& RavXDebugAssertReportGlobal() {
  // The object is allocated and left alive, so assertions during program exit still find it; the
  // thread of the first caller constructs it and so counts as the main one.
  static auto* report = new RavXDebugAssertReport();
  return *report;
}

void RavXReportAsserts() { RavXDebugAssertReportGlobal().Report(); }

// Each assertion raises exactly one of the two thread counts; a suppressed one is counted a second
// time in m_suppressedCount, so that count is a subset, not an addend.
void RavXDebugAssertReport::Record(const char* message, bool dialogsAllowed) {
  if (GetCurrentThreadId() == m_creator)
    ++m_mainCount;
  else
    ++m_otherCount;
  if (!dialogsAllowed) {
    ++m_suppressedCount;
    SetLastMessage(message);
  }
}

void RavXDebugAssertReport::SetCounts(int32_t mainThread, int32_t suppressed, int32_t otherThreads) {
  m_mainCount = mainThread;
  m_suppressedCount = suppressed;
  m_otherCount = otherThreads;
}

void RavXDebugAssertReport::SetLastMessage(const char* message) { m_lastMessage = message; }

// Answering No still clears the count and returns 1; only a count of zero returns 0, without a
// box.
uint8_t RavXDebugAssertReport::ReportSuppressed() {
  RavZSemaphoreXSpinLock guard(&m_lock, 223, "RavXDebug");
  int32_t suppressed = m_suppressedCount.load();
  if (suppressed == 0) return 0;
  RavZString question;
  question.Format(
      "アサートによるダイアログの表示が禁止されている間に、%d 回のアサートを検出しました。\n"
      "最後のアサートメッセージを保持しています、それを表示しますか？",
      suppressed);
  if (RavXMessageBoxRaised(question, MB_ICONQUESTION | MB_YESNO) == IDYES) {
    RavZString last(m_lastMessage);
    RavXMessageBoxRaised(static_cast<const char*>(last), MB_ICONINFORMATION);
  }
  m_suppressedCount = 0;
  return 1;
}

// Suppressed assertions go first. With 3 assertions on the main thread and 2 elsewhere, the next
// box says 2 and the last says 5; a zero count shows no box.
void RavXDebugAssertReport::Report() {
  ReportSuppressed();
  int32_t other = m_otherCount.load();
  int32_t all = m_mainCount.load() + other;
  char path[512];
  RavZDebugLogGetPath(path, sizeof path);
  if (other > 0) {
    RavZString info;
    info.Format(
        "プログラム実行中に、サブスレッドが %d 回アサートしています。\n"
        "サブスレッドのアサートは、MessageBox による報告ができないため、\n"
        "%s\n"
        "に記録するのみとなっています。\n"
        "このファイルで、サブスレッドのアサートを確認してください。\n"
        "なお、プログラム実行中に、このファイルを確認しながらテスト作業を進めるには、\n"
        "debugview.exe が便利です。",
        other, path);
    RavXMessageBoxRaised(info, MB_OK);
  }
  if (all > 0) {
    RavZString question;
    question.Format(
        "プログラム実行中に全部で %d 回のアサートが検出されています。\n"
        "アサートの詳細は、\n"
        "%s\n"
        "に記録されています。\n"
        "今すぐ、notepad でこのファイルを開きますか？",
        all, path);
    // There is no text editor to start here: the answer is taken and nothing
    // is opened.
    (void)RavXMessageBoxRaised(question, MB_YESNO);
  }
  // The suppressed count is not cleared here because ReportSuppressed has already reset it.
  m_mainCount = 0;
  m_otherCount = 0;
}
