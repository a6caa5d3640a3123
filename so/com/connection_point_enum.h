// The enumerator that IConnectionPointContainer::EnumConnectionPoints hands out, over at most
// one connection point: none for the service object, the events' one for the control
// stand-in.
#pragma once

#include <new>

#include "platform/com.h"

namespace qorvaptr {

class CConnectionPointEnum final : public IEnumConnectionPoints {
 public:
  // Counts itself with hold(true) and hold(false) (its module's lock count), when given one.
  // Creates one with a reference, in *out.
  static HRESULT create(IConnectionPoint* point, void (*hold)(bool), IEnumConnectionPoints** out, ULONG at = 0) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CConnectionPointEnum(point, hold, at);
    if (!*out) return E_OUTOFMEMORY;
    (*out)->AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::query_one_interface<IEnumConnectionPoints>(this, riid, IID_IEnumConnectionPoints, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    if (!points || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && point_ && at_ == 0) {
      points[n++] = point_;
      unknown(point_)->AddRef();
      at_ = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const ULONG left = point_ && at_ == 0 ? 1 : 0;
    if (count > 0 && left) at_ = 1;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override { return create(point_, hold_, out, at_); }

 private:
  // A connection point is an IUnknown at the same address (single inheritance, as every COM
  // interface); the Linux build declares the interface without its members.
  static IUnknown* unknown(IConnectionPoint* p) { return reinterpret_cast<IUnknown*>(p); }

  CConnectionPointEnum(IConnectionPoint* point, void (*hold)(bool), ULONG at) : point_(point), hold_(hold), at_(at) {
    if (point_) unknown(point_)->AddRef();
    if (hold_) hold_(true);
  }
  ~CConnectionPointEnum() {
    if (point_) unknown(point_)->Release();
    if (hold_) hold_(false);
  }

  IConnectionPoint* point_;
  void (*hold_)(bool);
  ULONG at_;
  ULONG refs_ = 0;
};

}  // namespace qorvaptr
