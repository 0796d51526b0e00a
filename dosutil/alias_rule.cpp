/*
 * Settles the names of a directory in three passes: valid 8.3 forms that no other entry shares,
 * then stored aliases that still fit, then newly numbered ones. The passes share one set of taken
 * names, so their order decides who wins a clash. A stored alias is checked by building it again
 * from the host name with the same functions that make new ones, so both follow one rule.
 */
#include "dosutil/alias_rule.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "dosutil/dos_name.h"
#include "dosutil/name_order.h"

bool dos_device_name(std::string_view name) {
  // Only the part before the first dot counts: NUL.TXT gives NUL, a device, while X.CON gives X,
  // which is none.
  const std::string base = dos_upper(name.substr(0, name.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* d : kDevices) {
    if (base == d) return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

bool alias_fits(std::string_view alias, std::string_view cp437_host) {
  if (!dos_name_valid(alias) || dos_upper(alias) != alias) return false;
  const size_t dot = alias.find('.');
  const std::string_view base = alias.substr(0, dot);
  const size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 >= base.size()) return false;
  const std::string_view digits = base.substr(tilde + 1);
  // Seven digits at most keep n well inside an int and match the 9999999 at which numbering stops.
  if (digits[0] == '0' || digits.size() > 7) return false;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Building the alias again checks basis, shortening and extension at once.
  return alias_name(alias_basis(cp437_host), n) == alias;
}

std::vector<DosNameOf> assign_dos_names(const HostNameList& entries,
                                        const std::vector<std::string>& stored,
                                        std::vector<uint32_t>* own_order) {
  if (own_order != nullptr) own_order->clear();
  std::vector<DosNameOf> out(entries.size);
  // Upper-case forms of the valid 8.3 names, made where the names go; a
  // form shared by case twins belongs to none of them. The forms in order
  // show the twins side by side.
  std::vector<uint32_t> valid;
  valid.reserve(entries.size);
  for (size_t i = 0; i < entries.size; ++i) {
    const HostEntryName e = entries.at(i);
    if (dos_name_from_host(e.cp437, e.lossless, &out[i].dos)) {
      valid.push_back(static_cast<uint32_t>(i));
    }
  }
  std::vector<uint32_t> sorted =
      name_order(valid.size(), [&](size_t k) -> std::string_view { return out[valid[k]].dos; });
  // name_order gave positions within valid; here they become positions of entries.
  for (uint32_t& k : sorted) k = valid[k];
  valid = std::move(sorted);
  auto form = [&](size_t k) -> const std::string& { return out[valid[k]].dos; };
  std::vector<bool> own(entries.size, false);  // a valid form no twin shares
  for (size_t k = 0; k < valid.size(); ++k) {
    // Equal forms are neighbours once sorted, so one step each way finds every twin.
    own[valid[k]] =
        (k == 0 || form(k - 1) != form(k)) && (k + 1 == valid.size() || form(k + 1) != form(k));
  }
  // The entries that need an alias, with their names.
  struct Pending {
    size_t i;
    HostEntryName name;
  };
  std::vector<Pending> need_alias;
  for (size_t i = 0; i < entries.size; ++i) {
    if (!own[i]) {
      // A form left here would count as taken in the loop below, though its entry does not own it.
      out[i].dos.clear();
      need_alias.push_back({i, entries.at(i)});
    }
  }
  if (need_alias.empty()) {
    if (own_order != nullptr) *own_order = std::move(valid);
    return out;
  }
  std::set<std::string> taken;
  for (const DosNameOf& d : out) {
    if (!d.dos.empty()) taken.insert(d.dos);
  }
  std::sort(need_alias.begin(), need_alias.end(),
            [](const Pending& a, const Pending& b) { return a.name.host < b.name.host; });
  std::vector<const Pending*> fresh;
  for (const Pending& p : need_alias) {
    const std::string kept = stored.empty() ? std::string() : stored[p.i];
    // The insert comes last, so that an alias refused by the other checks does not block its name
    // for later entries.
    if (!kept.empty() && alias_fits(kept, p.name.cp437) && !dos_device_name(kept) &&
        taken.insert(kept).second) {
      out[p.i].dos = kept;
      out[p.i].alias = true;
    } else {
      fresh.push_back(&p);
    }
  }
  std::map<std::string, int> next_n;  // by basis
  for (const Pending* p : fresh) {
    const AliasBasis basis = alias_basis(p->name.cp437);
    // The counter lives as long as the pass, so a second entry of a basis goes on after the last
    // number tried. With LONGNA~1.TXT taken, the first turn fails and the second gives
    // LONGNA~2.TXT.
    int& n = next_n[basis.base + "." + basis.ext];
    std::string alias;
    do {
      alias = alias_name(basis, ++n);
    } while (taken.count(alias) != 0 && n < 9999999);
    taken.insert(alias);
    out[p->i].dos = alias;
    out[p->i].alias = true;
    out[p->i].fresh = true;
  }
  return out;
}
