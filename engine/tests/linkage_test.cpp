// What the vltengine program loads at start: its dynamic section names no mail library
// (those come with libvltmail.so, loaded on the first Email node), and the module
// exports its entry alone.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ElfFile {
  std::vector<char> bytes;

  explicit ElfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  template <typename T>
  const T* at(size_t offset, size_t count = 1) const {
    if (offset > bytes.size() || count > (bytes.size() - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(bytes.data() + offset);
  }
  const Elf64_Ehdr* header() const {
    const auto* h = at<Elf64_Ehdr>(0);
    return h && std::string(h->e_ident, h->e_ident + 4) == ELFMAG &&
                   h->e_ident[EI_CLASS] == ELFCLASS64 && h->e_shentsize == sizeof(Elf64_Shdr)
               ? h
               : nullptr;
  }
  const Elf64_Shdr* section(size_t index) const {
    const Elf64_Ehdr* h = header();
    if (!h || index >= h->e_shnum) return nullptr;
    return at<Elf64_Shdr>(h->e_shoff + index * sizeof(Elf64_Shdr));
  }
  // The text at `offset` of the string table section `index`, or "" when out of range.
  std::string text(size_t index, size_t offset) const {
    const Elf64_Shdr* s = section(index);
    if (!s || offset >= s->sh_size) return {};
    const char* p = at<char>(s->sh_offset + offset, s->sh_size - offset);
    return p ? std::string(p, strnlen(p, s->sh_size - offset)) : std::string();
  }
  // Every section of `type` as (header, entries).
  template <typename T>
  std::vector<std::pair<const Elf64_Shdr*, const T*>> sections(uint32_t type) const {
    std::vector<std::pair<const Elf64_Shdr*, const T*>> out;
    const Elf64_Ehdr* h = header();
    for (size_t i = 0; h && i < h->e_shnum; ++i) {
      const Elf64_Shdr* s = section(i);
      if (!s || s->sh_type != type) continue;
      if (const T* e = at<T>(s->sh_offset, s->sh_size / sizeof(T))) out.emplace_back(s, e);
    }
    return out;
  }

  // The DT_NEEDED entries of the dynamic section.
  std::vector<std::string> needed() const {
    std::vector<std::string> out;
    for (const auto& [s, dyn] : sections<Elf64_Dyn>(SHT_DYNAMIC)) {
      for (size_t i = 0; i < s->sh_size / sizeof(Elf64_Dyn) && dyn[i].d_tag != DT_NULL; ++i) {
        if (dyn[i].d_tag == DT_NEEDED) out.push_back(text(s->sh_link, dyn[i].d_un.d_val));
      }
    }
    return out;
  }
  // The names of the symbols the file defines for others (global or weak, not undefined).
  std::vector<std::string> exported() const {
    std::vector<std::string> out;
    for (const auto& [s, sym] : sections<Elf64_Sym>(SHT_DYNSYM)) {
      for (size_t i = 0; i < s->sh_size / sizeof(Elf64_Sym); ++i) {
        const unsigned bind = ELF64_ST_BIND(sym[i].st_info);
        if (sym[i].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
          out.push_back(text(s->sh_link, sym[i].st_name));
      }
    }
    return out;
  }
};

const std::filesystem::path kEngine = VLT_ENGINE_PROGRAM;

TEST(Linkage, TheEngineNeedsNoMailLibrary) {
  const std::vector<std::string> needed = ElfFile(kEngine).needed();
  ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << kEngine;
  for (const std::string& lib : needed) {
    for (const char* mail : {"gmime", "glib", "gobject", "gio", "curl", "libssl", "libcrypto"}) {
      EXPECT_EQ(lib.find(mail), std::string::npos) << kEngine << " needs " << lib;
    }
  }
}

TEST(Linkage, TheMailModuleLiesBesideTheEngineAndExportsItsEntryAlone) {
  const ElfFile module((kEngine.parent_path() / "libvltmail.so").string());
  const std::vector<std::string> needed = module.needed();
  // The reader sees the libraries where they are.
  EXPECT_NE(std::find_if(needed.begin(), needed.end(),
                         [](const std::string& n) { return n.find("gmime") != n.npos; }),
            needed.end());
  EXPECT_EQ(module.exported(), std::vector<std::string>{"vltMailSend"});
}

}  // namespace
