// Events: the event channel (event_channel.h) and the object's three events. The object raises
// "SOStatusUpdate", "SOOutputComplete" and "SOError" by calling the control's methods of those
// names through the dispatch pointer the control gave to OpenService. Each goes through the
// channel: it reaches the control on the thread that opened the object where that thread takes
// messages (a single-threaded apartment), else on the thread that raises it (the calling thread,
// or the worker for SOError, the status polling's SOStatusUpdate and SOOutputComplete), one at a
// time everywhere.
#include "so/core/POSPrinterSO.h"

#include <chrono>

namespace {

// The control's name lookup uses the system's default locale; the call itself the user's.
constexpr LCID kNameLookupLocale = 0x800;
constexpr LCID kInvokeLocale = 0x400;

// Calls the control's method `name` with the arguments (given in the order of the method's
// parameters; IDispatch takes them last first). The name is looked up anew each time (the
// control may answer differently after a reload). False when the control does not know the
// name or the call fails.
bool invoke_by_name(IDispatch* control, const char16_t* name, VARIANTARG* args_last_first, unsigned count) {
  if (!control) return false;
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
  DISPID id = 0;
  if (FAILED(control->GetIDsOfNames(IID_NULL, names, 1, kNameLookupLocale, &id))) return false;
  DISPPARAMS params = {args_last_first, nullptr, count, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr =
      control->Invoke(id, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  return SUCCEEDED(hr);
}

VARIANTARG long_arg(int32_t value) {
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = value;
  return arg;
}

// One call of the event on the control; the response as the control left it.
std::optional<int32_t> call_control(IDispatch* control, const EventChannel::Event& e) {
  VARIANTARG args[4];
  unsigned n = 0;
  LONG response = e.response.value_or(0);
  if (e.response) {
    VariantInit(&args[n]);
    args[n].vt = VT_BYREF | VT_I4;
    args[n++].plVal = &response;
  }
  for (unsigned i = e.count; i-- > 0;) args[n++] = long_arg(e.args[i]);
  if (!invoke_by_name(control, e.name, args, n)) return std::nullopt;
  return static_cast<int32_t>(response);
}

}  // namespace

// ---- the channel ---------------------------------------------------------------------------

void EventChannel::open(IDispatch* control) {
  close();
  std::unique_ptr<platform::ThreadPoster> poster = platform::make_thread_poster(&EventChannel::run_posted, this);
  std::lock_guard lock(m_);
  control_ = control;
  poster_ = std::move(poster);
  open_ = true;
}

void EventChannel::close() {
  std::unique_ptr<platform::ThreadPoster> poster;
  {
    std::lock_guard lock(m_);
    open_ = false;
    for (const auto& w : waiting_) w->done = true;
    waiting_.clear();
    poster = std::move(poster_);
  }
  cv_.notify_all();
  poster.reset();  // outside the lock: it may wait for its window's thread
}

IDispatch* EventChannel::control() const {
  std::lock_guard lock(m_);
  return control_;
}

std::optional<int32_t> EventChannel::deliver(std::unique_lock<std::mutex>& lock, const Event& event) {
  IDispatch* control = control_;
  lock.unlock();
  std::optional<int32_t> answer = call_control(control, event);
  lock.lock();
  return answer;
}

void EventChannel::deliver_waiting(std::unique_lock<std::mutex>& lock) {
  while (open_ && !waiting_.empty()) {
    std::shared_ptr<Waiting> w = waiting_.front();
    waiting_.pop_front();
    w->answer = deliver(lock, w->event);
    w->done = true;
    cv_.notify_all();
  }
}

EventChannel::~EventChannel() {
  close();
  // A thread still inside raise() (woken by the close) leaves it before the channel goes. The
  // wait is bounded: an object released from inside its own event handler is itself one of them.
  std::unique_lock lock(m_);
  cv_.wait_for(lock, std::chrono::seconds(2), [&] { return raising_ == 0; });
}

std::optional<int32_t> EventChannel::raise(const Event& event) {
  std::unique_lock lock(m_);
  ++raising_;
  std::optional<int32_t> answer = raise_locked(lock, event);
  if (--raising_ == 0) cv_.notify_all();
  return answer;
}

std::optional<int32_t> EventChannel::raise_locked(std::unique_lock<std::mutex>& lock, const Event& event) {
  if (!open_ || !control_) return std::nullopt;
  const std::thread::id me = std::this_thread::get_id();

  if (poster_ && !poster_->on_owner_thread()) {
    // Handed to the opening thread; only an event with a response waits for it.
    auto w = std::make_shared<Waiting>();
    w->event = event;
    waiting_.push_back(w);
    if (!poster_->post()) {
      waiting_.pop_back();
      return std::nullopt;
    }
    if (!event.response) return std::nullopt;
    cv_.wait(lock, [&] { return w->done; });
    return w->answer;
  }

  // Raised from inside a handler on the thread that delivers: the control asked for it in the
  // middle of its own event (a health check from an event handler), so it comes at once.
  if (delivering_ && deliverer_ == me) return deliver(lock, event);

  // This thread delivers it, after another thread's event in the control's hands is done
  // (closing gives the wait up) and after the events handed over before it.
  cv_.wait(lock, [&] { return !delivering_ || !open_; });
  if (!open_) return std::nullopt;
  delivering_ = true;
  deliverer_ = me;
  deliver_waiting(lock);
  std::optional<int32_t> answer = open_ ? deliver(lock, event) : std::nullopt;
  deliver_waiting(lock);  // handed over meanwhile, while the handler took messages
  delivering_ = false;
  cv_.notify_all();
  return answer;
}

// The opening thread took its messages: it delivers what was handed over, unless a handler of
// its own is running (a message box inside an event), whose end delivers them in order.
void EventChannel::run_posted(void* self) {
  auto* channel = static_cast<EventChannel*>(self);
  std::unique_lock lock(channel->m_);
  if (channel->delivering_ || !channel->open_) return;
  channel->delivering_ = true;
  channel->deliverer_ = std::this_thread::get_id();
  channel->deliver_waiting(lock);
  channel->delivering_ = false;
  channel->cv_.notify_all();
}

// ---- the object's events -------------------------------------------------------------------

void SoInternals::fire_status_update(int32_t value) {
  EventChannel::Event e;
  e.name = u"SOStatusUpdate";
  e.args[0] = value;
  e.count = 1;
  events_.raise(e);
}

void SoInternals::fire_output_complete(int32_t value) {
  EventChannel::Event e;
  e.name = u"SOOutputComplete";
  e.args[0] = value;
  e.count = 1;
  events_.raise(e);
}

std::optional<int32_t> SoInternals::fire_error(int32_t result_code, int32_t result_code_extended,
                                               int32_t locus, int32_t default_response) {
  // SOError(ResultCode, ResultCodeExtended, ErrorLocus, *pErrorResponse).
  EventChannel::Event e;
  e.name = u"SOError";
  e.args[0] = result_code;
  e.args[1] = result_code_extended;
  e.args[2] = locus;
  e.count = 3;
  e.response = default_response;
  return events_.raise(e);
}
