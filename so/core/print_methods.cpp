// The print methods of CPOSPrinterSO: gates, transactions, results and trace lines around the
// byte sequences that the pure builders of so/render build.
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "so/core/POSPrinterSO.h"
#include "so/render/barcode.h"
#include "so/render/barcode_2d.h"
#include "so/render/bitmap.h"
#include "so/render/print_jobs.h"
#include "so/render/text_encoding.h"
#include "so/registry/device_registry.h"

using namespace opos;

namespace {

// printf arguments: LONG is long on Windows.
int num(LONG v) { return static_cast<int>(v); }
int rc_in(const LONG* pRC) { return pRC ? static_cast<int>(*pRC) : 0; }
std::string ansi(BSTR s) { return platform::wide_to_ansi(platform::bstr_view(s)); }

// Files are opened by their 8-bit name.
std::string file_system_name(BSTR name) { return platform::file_system_name(platform::bstr_view(name)); }

void show_box(const char* text) {
  platform::MessageBoxSpec spec;
  spec.text = text;
  spec.buttons = platform::MsgButtons::Ok;
  platform::message_box(spec);
}

constexpr const char* kOpenFileError = "Open File Error!";
constexpr const char* kNotMonochrome = "It's not a Monochrome Bitmap file";

// How a picture that is not a monochrome BMP file prints: scaled to Width dots (PTR_BM_ASIS, or
// any value not above 0, keeps its size), and reduced to black and white as the device entry's
// "Dither" value says (Floyd-Steinberg when it is absent or unknown).
render::PictureOptions picture_options(SoSessionState& session, LONG width) {
  render::PictureOptions options;
  options.width = width;
  std::string device;
  {
    std::lock_guard<std::mutex> lock(session.mutex);
    device = session.DeviceName;
  }
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, device_registry::device_key_path("POSPrinter", device),
                             platform::RegAccess::Read, key) == platform::RegStatus::Ok)
    if (const auto text = key.get_string("Dither"))
      if (const auto dither = render::parse_dither(*text)) options.dither = *dither;
  return options;
}

// While a transaction collects output, the methods that take part in it raise
// write_to_buffer_flag around their hand-over so that send_to_queue appends to the buffer.
class TransactionHandOver {
 public:
  explicit TransactionHandOver(SoSessionState& session) : session_(session) {
    if (session_.TRPBuffer_flag == 0) session_.write_to_buffer_flag = 1;
  }
  ~TransactionHandOver() {
    if (session_.TRPBuffer_flag == 0) session_.write_to_buffer_flag = 0;
  }
  TransactionHandOver(const TransactionHandOver&) = delete;
  TransactionHandOver& operator=(const TransactionHandOver&) = delete;

 private:
  SoSessionState& session_;
};

// A print call's output: inside a transaction it joins the transaction's buffer, else it is
// the call's job (with the call's OutputID while AsyncMode is 1).
int32_t send_in_transaction(SoInternals& so, const ByteSeq& bytes) {
  TransactionHandOver hand_over(so.session());
  return so.send_to_queue(bytes, /*call_output=*/true);
}

// The direct conversion of a text that must hold at most limit characters; false when longer.
bool direct_text(BSTR data, size_t limit, std::string& text) {
  return render::convert_direct(platform::bstr_view(data), limit, text) <= limit;
}

// PrintImmediate and PrintTwoNormal: the escape runs cut out of the text go to ValidateData,
// and the job is queued directly, also while a transaction is open.
int32_t queue_escape_run_job(CPOSPrinterSO& so, const render::EscapeRunJob& job) {
  for (const std::string& run : job.runs) {
    BStr s(platform::ansi_to_wide(run));
    so.ValidateData(PTR_S_JOURNAL, s.get());
  }
  SoInternals& si = so_internals(so);
  return si.report_hand_over([&] { return si.send_to_queue(job.bytes, /*call_output=*/true); });
}

// The text encoding of the character set in effect, and what it needs of the printer's state.
render::TextContext text_context(SoInternals& so) {
  const SoSessionState& ps = so.session();
  render::TextContext tc;
  tc.encoding = render::text_encoding_for(so.prop(PIDX_CharacterSet));
  tc.printer_table = render::table_for_job(ps.code_table, ps.TRPBuffer_flag == 0);
  tc.line_width = render::line_width_dots(so.prop(PIDX_RecLineWidth), so.prop(PIDX_MapMode));
  tc.print_mode_byte = ps.print_mode_byte;
  tc.draw = &platform::draw_text_line;
  return tc;
}

// The table a job leaves the printer on, kept for the next job; a job collected in a
// transaction keeps nothing (the transaction's reset ends on table 0).
void keep_printer_table(SoSessionState& ps, int table) {
  if (ps.TRPBuffer_flag != 0) ps.code_table = table;
}

// PrintImmediate and PrintTwoNormal under a character set that selects the printer's tables.
int32_t encoded_escape_run_job(CPOSPrinterSO& so, BSTR data, bool two_normal, LONG* pRC) {
  SoInternals& si = so_internals(so);
  render::TextContext tc = text_context(si);
  render::EscapeRunJob job;
  if (!render::render_escape_run_job_encoded(platform::bstr_view(data), two_normal,
                                             si.prop(PIDX_BinaryConversion), tc, job))
    return si.report(OPOS_E_ILLEGAL, pRC);
  keep_printer_table(si.session(), tc.printer_table);
  return queue_escape_run_job(so, job);
}

}  // namespace

// ---- text ----------------------------------------------------------------------------------

HRESULT CPOSPrinterSO::PrintNormal(LONG Station, BSTR Data, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::PrintNormal(): Station = %d , Data = %s , *pRC = %d",
           num(Station), ansi(Data).c_str(), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  SoSessionState& ps = session_;
  render::EscapeState state;
  state.print_mode_byte = ps.print_mode_byte;
  state.slots = ps.bitmap_slots.get();
  state.rec_line_chars = prop(PIDX_RecLineChars);
  state.lines_to_paper_cut = static_cast<uint8_t>(prop(PIDX_RecLinesToPaperCut) & 0xFF);
  render::PrintNormalInput in;
  in.map_mode = prop(PIDX_MapMode);
  in.binary_conversion = prop(PIDX_BinaryConversion);
  // Built in the job's own buffer (a block the queue has kept from written jobs), which the
  // queue takes over.
  const std::u16string_view text = platform::bstr_view(Data);
  JobBlock block = worker_.queue().take_block(render::print_normal_room(text.size()));
  render::JobBuffer out(std::move(block.data), block.capacity);
  render::TextContext tc = text_context(*this);
  const bool encoded = tc.encoding.mode != render::TextMode::Legacy;
  if (encoded ? !render::render_print_normal_encoded(text, in, state, tc, out)
              : !render::render_print_normal(text, &platform::wide_to_ansi, in, state, out))
    return report(OPOS_E_ILLEGAL, pRC);
  ps.print_mode_byte = state.print_mode_byte;
  prop(PIDX_RecLineChars) = state.rec_line_chars;
  if (state.too_large) {
    SO_TRACE(trace(), "CPOSPrinterSO::PrintNormal(): the stored images would make a job over %d bytes; nothing sent",
             static_cast<int>(render::kMaxEscapeJobBytes));
    return report(OPOS_E_FAILURE, pRC);
  }
  if (encoded) keep_printer_table(ps, tc.printer_table);

  const size_t length = out.size();
  const size_t capacity = out.capacity();
  QueueJob job(JobBlock{out.release(), capacity}, length);
  TransactionHandOver hand_over(ps);
  return report_hand_over([&] { return send_job_to_queue(std::move(job), /*call_output=*/true); }, pRC);
}

HRESULT CPOSPrinterSO::PrintImmediate(LONG Station, BSTR Data, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::PrintImmediate(): Station = %d , Data = %s , *pRC = %d",
           num(Station), ansi(Data).c_str(), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  if (text_context(*this).encoding.mode != render::TextMode::Legacy)
    return encoded_escape_run_job(*this, Data, /*two_normal=*/false, pRC);
  std::string text;
  if (!direct_text(Data, render::kImmediateTextChars, text)) return report(OPOS_E_ILLEGAL, pRC);
  render::EscapeRunJob job;
  render::build_print_immediate(text, prop(PIDX_BinaryConversion), job);
  return queue_escape_run_job(*this, job);
}

HRESULT CPOSPrinterSO::PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) {
  SO_TRACE(trace(),
           "CPOSPrinterSO::PrintTwoNormal(): Stations = %d , Data1 = %s , Data2 = %s , *pRC = %d",
           num(Stations), ansi(Data1).c_str(), ansi(Data2).c_str(), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  if (text_context(*this).encoding.mode != render::TextMode::Legacy)
    return encoded_escape_run_job(*this, Data1, /*two_normal=*/true, pRC);
  std::string text;
  if (!direct_text(Data1, render::kMaxTextBytes, text)) return report(OPOS_E_ILLEGAL, pRC);
  render::EscapeRunJob job;
  render::build_print_two_normal(text, prop(PIDX_BinaryConversion), job);
  return queue_escape_run_job(*this, job);
}

HRESULT CPOSPrinterSO::ValidateData(LONG Station, BSTR Data) {
  SO_TRACE(trace(), "CPOSPrinterSO::ValidateData(): Station = %d , Data = %s", num(Station),
           ansi(Data).c_str());
  return report(OPOS_SUCCESS);
}

HRESULT CPOSPrinterSO::RotatePrint(LONG Station, LONG Rotation, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::RotatePrint(): Station = %d , Rotation = %d , *pRC = %d",
           num(Station), num(Rotation), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;
  const ByteSeq rotate = render::build_rotate_print(Rotation);
  return report_hand_over([&] { return send_in_transaction(*this, rotate); }, pRC);
}

HRESULT CPOSPrinterSO::TransactionPrint(LONG Station, LONG Control, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::TransactionPrint(): Station = %d , Control = %d , *pRC = %d",
           num(Station), num(Control), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  SoSessionState& ps = session_;
  const ByteSeq reset = render::build_transaction_reset(Control);
  ps.print_mode_byte = 0;
  ps.code_table = 0;  // the reset selects table 0
  // Stored before the first bytes reach the worker (see report_hand_over).
  report(OPOS_SUCCESS);
  if (Control == PTR_TP_TRANSACTION) {
    ps.TRPBuffer_flag = 0;
    ps.write_to_buffer_flag = 0;
  } else if (Control == PTR_TP_NORMAL) {
    ps.TRPBuffer_flag = 1;
    ps.write_to_buffer_flag = 0;
    // The collected output becomes one job, ahead of this call's reset sequence.
    ByteSeq collected;
    {
      std::lock_guard<std::mutex> lock(ps.mutex);
      collected.swap(ps.transaction_buffer);
    }
    if (send_to_queue(collected) != OPOS_SUCCESS) return report(OPOS_E_FAILURE, pRC);
  }
  SO_TRACE(trace(), "CPOSPrinterSO::TransactionPrint(): write_to_buffer_flag = %d , TRPBuffer_flag = %d",
           static_cast<int>(ps.write_to_buffer_flag.load()), static_cast<int>(ps.TRPBuffer_flag.load()));
  if (pRC) *pRC = OPOS_SUCCESS;
  const int32_t queued = send_to_queue(reset, /*call_output=*/true);
  return queued == OPOS_SUCCESS ? queued : report(queued, pRC);
}

// ---- paper and slip ------------------------------------------------------------------------

HRESULT CPOSPrinterSO::CutPaper(LONG Percentage, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::CutPaper: Percentage = %d , *pRC = %d", num(Percentage),
           rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;
  const ByteSeq cut = render::build_cut_paper(Percentage);
  return report_hand_over([&] { return send_in_transaction(*this, cut); }, pRC);
}

HRESULT CPOSPrinterSO::MarkFeed(LONG Type, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::MarkFeed(): Type = %d , *pRC = %d", num(Type), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;
  if (session_.TRPBuffer_flag == 0) session_.write_to_buffer_flag = 0;
  return report(OPOS_SUCCESS);
}

// The printer has no slip station: the slip methods are accepted and do nothing.
HRESULT CPOSPrinterSO::BeginInsertion(LONG Timeout, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::BeginInsertion(): Timeout = %d , *pRC = %d", num(Timeout),
           rc_in(pRC));
  return report(OPOS_SUCCESS);
}

HRESULT CPOSPrinterSO::EndInsertion(LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::EndInsertion(): *pRC = %d", rc_in(pRC));
  return report(OPOS_SUCCESS);
}

HRESULT CPOSPrinterSO::BeginRemoval(LONG Timeout, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::BeginRemoval(): Timeout = %d , *pRC = %d", num(Timeout),
           rc_in(pRC));
  return report(OPOS_SUCCESS);
}

HRESULT CPOSPrinterSO::EndRemoval(LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::EndRemoval(): *pRC = %d", rc_in(pRC));
  return report(OPOS_SUCCESS);
}

HRESULT CPOSPrinterSO::ChangePrintSide(LONG Side, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::ChangePrintSide(): Side = %d , *pRC = %d", num(Side),
           rc_in(pRC));
  return report(OPOS_SUCCESS);
}

// ---- barcode -------------------------------------------------------------------------------

HRESULT CPOSPrinterSO::PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height,
                                    LONG Width, LONG Alignment, LONG TextPosition, LONG* pRC) {
  SO_TRACE(trace(),
           "CPOSPrinterSO::PrintBarCode(): Station = %d , Data = %s , Symbology = %d , Height = %d , "
           "Width = %d , Alignment = %d ,TextPosition = %d , *pRC = %d",
           num(Station), ansi(Data).c_str(), num(Symbology), num(Height), num(Width),
           num(Alignment), num(TextPosition), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;
  // A symbology the printer has no barcode or symbol for prints nothing.
  if (!render::has_symbology(Symbology) && !render::is_two_dimensional(Symbology)) return report(OPOS_E_ILLEGAL, pRC);

  render::BarcodeInput in;
  in.symbology = Symbology;
  in.height = Height;
  in.width = Width;
  in.alignment = Alignment;
  in.text_position = TextPosition;
  in.map_mode = prop(PIDX_MapMode);
  std::string data;
  if (render::is_two_dimensional(Symbology)) {
    // The two-dimensional symbols take the text as UTF-8; none holds more than this.
    const std::u16string_view text = platform::bstr_view(Data);
    if (text.size() > render::kMaxSymbolText) return report(OPOS_E_ILLEGAL, pRC);
    data = platform::utf16_to_utf8(text);
  } else {
    // One character more than the count byte allows is enough to tell that the data do not fit.
    render::convert_direct(platform::bstr_view(Data), render::kMaxBarcodeData + 1, data);
  }
  ByteSeq out;
  const render::BarcodeResult result = render::is_two_dimensional(Symbology)
                                           ? render::build_symbol_2d(data, in, out)
                                           : render::build_barcode(data, in, out);
  if (result == render::BarcodeResult::Refused) return report(OPOS_E_ILLEGAL, pRC);
  const int32_t queued = report_hand_over([&] { return send_in_transaction(*this, out); }, pRC);
  if (queued != OPOS_SUCCESS) return queued;
  // A barcode printed with a value brought into range still reports 106.
  return result == render::BarcodeResult::Ok ? OPOS_SUCCESS : report(OPOS_E_ILLEGAL, pRC);
}

// ---- bitmaps -------------------------------------------------------------------------------

HRESULT CPOSPrinterSO::SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width,
                                 LONG Alignment, LONG* pRC) {
  SO_TRACE(trace(),
           "CPOSPrinterSO::SetBitmap(): BitmapNumber = %d , Station = %d , FileName = %s , "
           "Width = %d , Alignment = %d , *pRC = %d",
           num(BitmapNumber), num(Station), ansi(FileName).c_str(), num(Width), num(Alignment),
           rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  // Every failure hands over what was built so far; SetBitmap leaves the transaction flags
  // alone, so its bytes go wherever send_to_queue sends them.
  ByteSeq out;
  auto fail = [&](int32_t code) {
    send_to_queue(out);
    return report(code, pRC);
  };
  if (Station == PTR_S_RECEIPT) out.assign(std::begin(render::kSelectPrinter), std::end(render::kSelectPrinter));
  else if (Station != PTR_S_SLIP) return fail(OPOS_E_ILLEGAL);
  if (Alignment != PTR_BM_LEFT && Alignment != PTR_BM_CENTER && Alignment != PTR_BM_RIGHT)
    return fail(OPOS_E_ILLEGAL);

  std::vector<uint8_t> file;
  switch (render::read_file_bytes(file_system_name(FileName), file)) {
    case render::FileRead::Ok: break;
    case render::FileRead::CannotOpen: show_box(kOpenFileError); return fail(OPOS_E_NOEXIST);
    case render::FileRead::TooLarge: return fail(OPOS_E_ILLEGAL);
  }
  render::DownloadImage image;
  switch (render::read_download_picture(file, picture_options(session_, Width), image)) {
    case render::BmpStatus::Ok: break;
    case render::BmpStatus::NotMonochrome: show_box(kNotMonochrome); return fail(OPOS_E_ILLEGAL);
    case render::BmpStatus::Refused: return fail(OPOS_E_ILLEGAL);
  }

  render::append_download_image(image, out);
  if (BitmapNumber >= 0 && BitmapNumber < static_cast<LONG>(render::kBitmapSlotCount)) {
    render::BitmapSlot& slot = (*session_.bitmap_slots)[static_cast<size_t>(BitmapNumber)];
    std::memcpy(slot.data, image.columns.data(), image.columns.size());
    slot.width = image.width;
    slot.height = image.height;
  }
  return report_hand_over([&] { return send_to_queue(out, /*call_output=*/true); }, pRC);
}

HRESULT CPOSPrinterSO::PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment,
                                   LONG* pRC) {
  SO_TRACE(trace(),
           "CPOSPrinterSO::PrintBitmap(): Station = %d , FileName = %s , Width = %d , "
           "Alignment = %d , *pRC = %d",
           num(Station), ansi(FileName).c_str(), num(Width), num(Alignment), rc_in(pRC));
  if (const auto refused = refuse_unclaimed(pRC)) return *refused;

  TransactionHandOver hand_over(session_);
  ByteSeq out(std::begin(render::kSelectPrinter), std::end(render::kSelectPrinter));
  auto fail = [&](int32_t code) {
    send_to_queue(out);
    return report(code, pRC);
  };
  std::vector<uint8_t> file;
  switch (render::read_file_bytes(file_system_name(FileName), file)) {
    case render::FileRead::Ok: break;
    case render::FileRead::CannotOpen: show_box(kOpenFileError); return fail(OPOS_E_NOEXIST);
    case render::FileRead::TooLarge: return fail(OPOS_E_ILLEGAL);
  }
  // Centred; the justification stays so after the image.
  render::append(out, command_set::kJustifyCentre);
  switch (render::append_raster_picture(file, picture_options(session_, Width), out)) {
    case render::BmpStatus::Ok: break;
    case render::BmpStatus::NotMonochrome:
      out.resize(sizeof render::kSelectPrinter);
      show_box(kNotMonochrome);
      return fail(OPOS_E_ILLEGAL);
    case render::BmpStatus::Refused:
      out.resize(sizeof render::kSelectPrinter);
      return fail(OPOS_E_ILLEGAL);
  }
  return report_hand_over([&] { return send_to_queue(out, /*call_output=*/true); }, pRC);
}

HRESULT CPOSPrinterSO::SetLogo(LONG Location, BSTR Data, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::SetLogo(): Location = %d , Data = %s , *pRC = %d",
           num(Location), ansi(Data).c_str(), rc_in(pRC));
  return report(OPOS_SUCCESS);
}
