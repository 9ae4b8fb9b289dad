#pragma once
// Layers (optional content) of all sources in one /OCProperties.
#include <vector>

#include <qpdf/QPDF.hh>

namespace sheaf {

class merged_layers {
  public:
    // Adds the layers of `source`, whose pages are in `merged` already.
    void add(QPDF& merged, QPDF& source);
    // Puts the layers gathered into the merged catalog, when there are any.
    void finish(QPDF& merged);

  private:
    bool any_ = false;
    QPDFObjectHandle groups_ = QPDFObjectHandle::newArray();
    // Each source's default configuration, its /BaseState spelled out.
    QPDFObjectHandle on_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle off_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle order_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle radio_groups_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle auto_states_ = QPDFObjectHandle::newArray();
    QPDFObjectHandle locked_ = QPDFObjectHandle::newArray();
};

}  // namespace sheaf
