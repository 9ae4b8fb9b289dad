#include "merge/pages/page_copy.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "merge/common/bounded_read.h"
#include "merge/common/damage.h"
#include "merge/common/entry.h"
#include "merge/pages/named_dests.h"
#include "merge/pages/outline_copy.h"
#include "merge/pages/page_labels.h"
#include "merge/pages/page_scripts.h"
#include "merge/pages/signatures.h"

namespace sheaf {

namespace {

bool has_form_fields(QPDF& source) {
    auto form = source.getRoot().getKey("/AcroForm");
    return form.isDictionary() && form.getKey("/Fields").isArray() && form.getKey("/Fields").getArrayNItems() > 0;
}

// Plain annotations: the copy only has to map their page references.
void copy_annotations(QPDF& merged, QPDF& source, QPDFObjectHandle annots, QPDFObjectHandle copy) {
    auto list = annots.isIndirect() ? annots : source.makeIndirectObject(annots);
    copy.replaceKey("/Annots", merged.copyForeignObject(list));
}

// The most of a field's look the merge decodes: real ones are a few
// kilobytes, and renaming a form resource in a look holds it whole in memory.
constexpr std::size_t look_limit = std::size_t(16) << 20;

// The form resources of the document (its /AcroForm /DR), or null.
QPDFObjectHandle form_resources(QPDF& doc) {
    auto form = entry(doc.getRoot(), "/AcroForm");
    auto resources = form.isDictionary() ? entry(form, "/DR") : null_object();
    return resources.isDictionary() ? resources : null_object();
}

// Whether QPDF will rename resources in the looks of the source's fields: a
// name in its form's resources is taken in the merged form's already. Looked
// up name by name: the merged form's resources grow with every source.
bool form_resources_clash(QPDF& merged, QPDF& source) {
    auto taken = form_resources(merged);
    auto own = form_resources(source);
    if (taken.isNull() || own.isNull()) return false;
    for (auto& [kind, table] : own.getDictAsMap()) {
        auto other = entry(taken, kind);
        if (!table.isDictionary() || !other.isDictionary()) continue;
        for (auto& name : table.getKeys())
            if (other.hasKey(name)) return true;
    }
    return false;
}

// Calls `each` with every stream of a widget's looks (/AP: /N, /R and /D,
// each a stream or a dictionary of states).
template <class Each>
void each_look(QPDFObjectHandle widget, Each each) {
    auto looks = entry(widget, "/AP");
    if (!looks.isDictionary()) return;
    for (auto& [key, look] : looks.getDictAsMap()) {
        if (look.isStream())
            each(look);
        else if (look.isDictionary())
            for (auto& [state, stream] : look.getDictAsMap())
                if (stream.isStream()) each(stream);
    }
}

// A widget whose look decodes to more than look_limit loses its looks
// before QPDF renames resources in them: a megabyte can inflate to a
// gigabyte, which the rename would hold in memory several times over.
// Readers draw a field without a look from its value and /DA.
void drop_huge_looks(QPDFObjectHandle widgets) {
    for (auto& widget : widgets.getArrayAsVector()) {
        bool huge = false;
        each_look(widget, [&](QPDFObjectHandle stream) { huge = huge || read_bounded(stream, look_limit).too_long; });
        if (huge) widget.removeKey("/AP");
    }
}

// Renamed form resources (two sources' /DR both naming a font /Helv) are
// patched into the appearance streams by a filter that runs when the stream
// data is read. Streams are written as they are, so apply it now.
void apply_appearance_renames(QPDFObjectHandle annot) {
    auto apply = [](QPDFObjectHandle stream) {
        if (!stream.isStream() || !stream.isDataModified()) return;
        // Data it cannot decode keeps its old look; the field still works.
        carry_part("/AP", [&] {
            auto data = stream.getStreamData(qpdf_dl_generalized);
            stream.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        });
    };
    each_look(annot, apply);
}

// Copying the annotations of a damaged source, QPDF can leave an
// uninitialized value where a link was: a widget's /Parent from its form
// transform, an entry of an annotation list that copyForeignObject returned
// empty. Writing a document that holds one fails, and taking it apart
// crashes. So the objects added since object number `first_new`, the page
// copies' lists and the merged form's dictionary lose such values. Of the
// form's list of fields, only the entries from `fields_checked` on are new:
// going over the whole list for each source made a thousand sources from
// one form take minutes.
void drop_uninitialized(QPDF& merged, std::size_t first_new, const std::vector<QPDFObjectHandle>& copies,
                        std::size_t& fields_checked) {
    std::vector<QPDFObjectHandle> todo;
    for (std::size_t id = first_new; id <= merged.getObjectCount(); ++id)
        todo.push_back(merged.getObjectByID(static_cast<int>(id), 0));
    for (auto copy : copies) todo.push_back(copy.getKey("/Annots"));
    auto form = entry(merged.getRoot(), "/AcroForm");
    if (form.isDictionary()) {
        for (auto& [key, item] : form.getDictAsMap()) {
            if (!item.isInitialized()) {
                form.removeKey(key);
            } else if (key == "/Fields" && item.isArray() && !item.isIndirect()) {
                // A list that got shorter is checked whole.
                std::size_t n = static_cast<std::size_t>(item.getArrayNItems());
                std::size_t from = fields_checked <= n ? fields_checked : 0;
                for (std::size_t i = n; i-- > from;) {
                    auto field = item.getArrayItem(static_cast<int>(i));
                    if (!field.isInitialized())
                        item.eraseItem(static_cast<int>(i));
                    else if (!field.isIndirect())
                        todo.push_back(field);
                }
                fields_checked = static_cast<std::size_t>(item.getArrayNItems());
            } else if (!item.isIndirect()) {
                todo.push_back(item);
            }
        }
    }
    while (!todo.empty()) {
        QPDFObjectHandle value = todo.back();
        todo.pop_back();
        if (value.isStream()) value = value.getDict();
        if (value.isArray()) {
            for (int i = value.getArrayNItems(); i-- > 0;) {
                auto item = value.getArrayItem(i);
                if (!item.isInitialized())
                    value.eraseItem(i);
                else if (!item.isIndirect())
                    todo.push_back(item);
            }
        } else if (value.isDictionary()) {
            for (auto& [key, item] : value.getDictAsMap()) {
                if (!item.isInitialized())
                    value.removeKey(key);
                else if (!item.isIndirect())
                    todo.push_back(item);
            }
        }
    }
}

bool is_widget(QPDFObjectHandle annot) {
    return annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
}

// The widgets among the pages' annotation lists, in page order.
QPDFObjectHandle widgets_of(std::vector<QPDFObjectHandle>& annots) {
    auto widgets = QPDFObjectHandle::newArray();
    for (auto& list : annots) {
        if (!list.isArray()) continue;
        for (auto& annot : list.getArrayAsVector())
            if (is_widget(annot)) widgets.appendItem(annot);
    }
    return widgets;
}

// A page's annotation list in its own order: the widgets from the transform,
// taken from `new_widgets` at `next` on, the rest copied as they are.
QPDFObjectHandle copied_list(QPDF& merged, QPDF& source, QPDFObjectHandle list,
                             const std::vector<QPDFObjectHandle>& new_widgets, size_t& next) {
    auto copy = QPDFObjectHandle::newArray();
    for (auto& annot : list.getArrayAsVector()) {
        if (is_widget(annot)) {
            auto widget = new_widgets[next++];
            if (!widget.isInitialized()) continue;
            apply_appearance_renames(widget);
            copy.appendItem(widget);
        } else {
            copy.appendItem(merged.copyForeignObject(annot.isIndirect() ? annot : source.makeIndirectObject(annot)));
        }
    }
    return copy;
}

// Annotations of a source with a form. The widgets bring their fields, which
// join the merged form, renamed where a field of the same name is already
// there, so each keeps its own value. All widgets of the source go through
// one transform so that a field shown on several pages stays one field. The
// transform copies everything it touches twice, so other annotations take
// the plain way.
void copy_form_annotations(QPDF& merged, merged_form& merged_fields, QPDF& source,
                           QPDFAcroFormDocumentHelper& source_form, std::vector<QPDFObjectHandle>& annots,
                           std::vector<QPDFObjectHandle>& copies) {
    auto& form = merged_fields.helper();
    auto widgets = widgets_of(annots);
    if (form_resources_clash(merged, source)) drop_huge_looks(widgets);
    std::vector<QPDFObjectHandle> new_widgets, new_fields;
    std::set<QPDFObjGen> old_fields;
    form.transformAnnotations(widgets, new_widgets, new_fields, old_fields, QPDFMatrix(), &source, &source_form);
    if (static_cast<int>(new_widgets.size()) != widgets.getArrayNItems())
        throw std::runtime_error("widget count changed while copying form fields");

    size_t next = 0;
    for (size_t i = 0; i < annots.size(); ++i) {
        if (!annots[i].isInitialized()) continue;
        if (annots[i].isArray())
            copies[i].replaceKey("/Annots", copied_list(merged, source, annots[i], new_widgets, next));
        else
            copy_annotations(merged, source, annots[i], copies[i]);
    }
    new_fields.erase(std::remove_if(new_fields.begin(), new_fields.end(),
                                    [](const QPDFObjectHandle& field) { return !field.isInitialized(); }),
                     new_fields.end());
    merged_fields.rename_clashing(new_fields);
    form.addAndRenameFormFields(new_fields);
}

// The source's pages, ready to copy. Whatever QPDF cannot read here leaves
// the merged document untouched, so the source can still be read another way.
std::vector<QPDFObjectHandle> readable_pages(QPDF& source, std::unique_ptr<QPDFAcroFormDocumentHelper>& source_form) {
    std::vector<QPDFObjectHandle> pages;
    try {
        // Attributes a page inherits from its page tree would be lost in the copy.
        source.pushInheritedAttributesToPage();
        resolve_destinations(source);
        unsign_fields(source);
        pages = source.getAllPages();
        drop_self_running_actions(pages);
        // Built before the annotations leave the pages: it finds widgets through them.
        if (has_form_fields(source)) {
            source_form = std::make_unique<QPDFAcroFormDocumentHelper>(source);
            source_form->getFormFields();
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw incomplete_source(e.what());
    }
    // A page tree root QPDF could not read (a number too large for it, say)
    // looks like an empty document, but then QPDF has said so in a warning.
    if (pages.empty() && source.anyWarnings()) throw incomplete_source("no pages found in a damaged file");
    return pages;
}

bool is_page(QPDFObjectHandle page) { return page.isDictionary() && entry(page, "/Type").isNameAndEquals("/Page"); }

// Removes the pages from number `first` on from the merged document again.
void remove_pages_from(QPDF& merged, long long first) {
    QPDFPageDocumentHelper merged_pages(merged);
    auto all = merged_pages.getAllPages();
    for (auto i = all.size(); i-- > static_cast<size_t>(first);) merged_pages.removePage(all[i]);
}

// What was appended must be what was counted: one page dictionary per page.
// An object QPDF could not parse (nested too deeply, say) comes over as a
// null, which readers show as a wrong page. Then the pages go again.
void check_pages_added(QPDF& merged, long long first, const std::vector<QPDFObjectHandle>& copies) {
    long long now = merged.getRoot().getKey("/Pages").getKey("/Count").getIntValue();
    bool complete = now - first == static_cast<long long>(copies.size());
    for (auto& copy : copies) complete = complete && is_page(copy);
    if (complete) return;
    remove_pages_from(merged, first);
    throw incomplete_source("pages that cannot be read");
}

// Each page's /Annots (uninitialized where it has none), removed from the page.
std::vector<QPDFObjectHandle> take_annotations(std::vector<QPDFObjectHandle>& pages) {
    std::vector<QPDFObjectHandle> annots(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].hasKey("/Annots")) continue;
        annots[i] = pages[i].getKey("/Annots");
        pages[i].removeKey("/Annots");
    }
    return annots;
}

// Appends copies of `pages` to the merged document's page list, after its
// page number `first`; returns them. Should QPDF fail on the source half way,
// the pages go again, so that the source can still be read another way.
std::vector<QPDFObjectHandle> copy_pages(QPDF& merged, const std::vector<QPDFObjectHandle>& pages, long long first) {
    QPDFPageDocumentHelper merged_pages(merged);
    std::vector<QPDFObjectHandle> copies;
    copies.reserve(pages.size());
    try {
        for (auto& page : pages) {
            copies.push_back(merged.copyForeignObject(page));
            merged_pages.addPage(QPDFPageObjectHelper(copies.back()), false);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        remove_pages_from(merged, first);
        throw incomplete_source(e.what());
    }
    check_pages_added(merged, first, copies);
    return copies;
}

}  // namespace

QPDFAcroFormDocumentHelper& merged_form::helper() {
    if (!helper_) {
        helper_ = std::make_unique<QPDFAcroFormDocumentHelper>(merged_);
        helper_->getFormFields();  // index the fields now, before new ones arrive half-linked
    }
    return *helper_;
}

void merged_form::rename_clashing(const std::vector<QPDFObjectHandle>& fields) {
    // QPDF renames a field whose name is taken by trying "+1", "+2" ... from
    // 1 each time: a thousand sources from one template took a thousand tries
    // each for every field. Named here, they take one; QPDF then finds the
    // name free. Same-named fields of one source keep one name between them.
    auto& form = helper();
    auto taken = [&](const std::string& name) { return !form.getFieldsWithQualifiedName(name).empty(); };
    std::map<std::string, std::string> renamed;
    for (QPDFObjectHandle field : fields) {
        if (!field.isDictionary() || field.hasKey("/Parent") || !field.getKey("/T").isString()) continue;
        const std::string name = field.getKey("/T").getUTF8Value();
        auto [it, first_time] = renamed.try_emplace(name);
        if (first_time) it->second = taken(name) ? numbers_.fresh(name, "+", taken, 1) : name;
        if (it->second != name) field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(it->second));
    }
}

int append_pages(QPDF& merged, merged_form& form, QPDF& source) {
    std::unique_ptr<QPDFAcroFormDocumentHelper> source_form;
    std::vector<QPDFObjectHandle> pages = readable_pages(source, source_form);
    long long first = merged.getRoot().getKey("/Pages").getKey("/Count").getIntValue();

    // QPDF copies a reference to a page that is not in the merged document yet
    // as null, which would break every forward link. So the pages go over
    // first without their annotations, and the annotations follow once every
    // page they may point to has its copy.
    std::vector<QPDFObjectHandle> annots = take_annotations(pages);
    std::vector<QPDFObjectHandle> copies = copy_pages(merged, pages, first);

    const std::size_t first_new = merged.getObjectCount() + 1;
    try {
        if (source_form)
            copy_form_annotations(merged, form, source, *source_form, annots, copies);
        else
            for (size_t i = 0; i < pages.size(); ++i)
                if (annots[i].isInitialized()) copy_annotations(merged, source, annots[i], copies[i]);
    } catch (...) {
        drop_uninitialized(merged, first_new, copies, form.fields_checked);
        throw;
    }
    drop_uninitialized(merged, first_new, copies, form.fields_checked);

    append_outline(merged, source, pages, copies);
    append_page_labels(merged, source, first, static_cast<long long>(pages.size()));
    return static_cast<int>(pages.size());
}

}  // namespace sheaf
