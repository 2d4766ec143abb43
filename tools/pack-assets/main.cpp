// pack-assets: turns the front-end build output into the asset table compiled into the window host.
//   pack-assets --dist DIR --icon PNG --out-cpp FILE --out-blob FILE
// Every file is stored as one brotli stream. The build fails on an inline script or inline event
// handler in a page, on a page without exactly one module script, and on a reference (from a page's
// src/href or a style sheet's url()) to a file that is not in the output.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& msg) {
  std::cerr << "pack-assets: " << msg << "\n";
  std::exit(1);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& bytes) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + tmp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string compress(const std::string& in) {
  size_t out_size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli compression failed");
  out.resize(out_size);
  // Check the round trip here, so a bad stream never reaches the executable.
  std::string back(in.size(), '\0');
  size_t back_size = back.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const uint8_t*>(out.data()), &back_size,
                              reinterpret_cast<uint8_t*>(back.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != in.size() || back != in)
    fail("brotli round trip failed");
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// Resolves a reference found in `from` (a key) to a key, or "" when it does not name a local file.
std::string resolve(const std::string& from, std::string ref) {
  auto cut = ref.find_first_of("?#");
  if (cut != std::string::npos) ref.erase(cut);
  if (ref.empty()) return "";
  std::string l = lower(ref);
  if (l.rfind("data:", 0) == 0 || l.rfind("blob:", 0) == 0 || l.rfind("http:", 0) == 0 ||
      l.rfind("https:", 0) == 0 || l.rfind("mailto:", 0) == 0 || l.rfind("tel:", 0) == 0 ||
      l.rfind("//", 0) == 0)
    return "";
  if (ref[0] == '/') return fs::path(ref).lexically_normal().generic_string();
  fs::path base = fs::path(from).parent_path();
  return (base / ref).lexically_normal().generic_string();
}

struct Tag {
  std::string name;  // lower case
  std::map<std::string, std::string> attrs;
  size_t end;  // index after '>'
};

// A small tag reader: enough for the build output of the page (quoted or bare attribute values).
bool next_tag(const std::string& html, size_t& pos, Tag& tag) {
  while (true) {
    pos = html.find('<', pos);
    if (pos == std::string::npos) return false;
    if (html.compare(pos, 4, "<!--") == 0) {
      auto e = html.find("-->", pos);
      pos = e == std::string::npos ? html.size() : e + 3;
      continue;
    }
    size_t i = pos + 1;
    if (i < html.size() && (html[i] == '/' || html[i] == '!')) {
      pos = i;
      continue;
    }
    size_t n = i;
    while (n < html.size() && (std::isalnum(static_cast<unsigned char>(html[n])) || html[n] == '-')) n++;
    if (n == i) {
      pos = i;
      continue;
    }
    tag = Tag{lower(html.substr(i, n - i)), {}, 0};
    i = n;
    while (i < html.size() && html[i] != '>') {
      if (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/') {
        i++;
        continue;
      }
      size_t a = i;
      while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' &&
             html[i] != '>' && html[i] != '/')
        i++;
      std::string attr = lower(html.substr(a, i - a));
      std::string value;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) i++;
      if (i < html.size() && html[i] == '=') {
        i++;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) i++;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          char q = html[i++];
          size_t e = html.find(q, i);
          if (e == std::string::npos) fail("unterminated attribute value");
          value = html.substr(i, e - i);
          i = e + 1;
        } else {
          size_t v = i;
          while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') i++;
          value = html.substr(v, i - v);
        }
      }
      tag.attrs[attr] = value;
    }
    tag.end = i < html.size() ? i + 1 : html.size();
    pos = tag.end;
    return true;
  }
}

struct PageCheck {
  std::vector<std::string> module_scripts;  // keys
};

PageCheck check_page(const std::string& key, const std::string& html, const std::map<std::string, std::string>& files) {
  PageCheck out;
  size_t pos = 0;
  Tag tag;
  while (next_tag(html, pos, tag)) {
    for (const auto& [attr, value] : tag.attrs) {
      if (attr.size() > 2 && attr.rfind("on", 0) == 0) fail(key + ": inline event handler " + attr);
      if ((attr == "src" || attr == "href") && lower(value).rfind("javascript:", 0) == 0)
        fail(key + ": inline script in a " + attr + " address");
      if (attr == "src" || attr == "href") {
        std::string ref = resolve(key, value);
        if (!ref.empty() && !files.count(ref)) fail(key + " refers to missing asset " + ref);
      }
    }
    if (tag.name == "script") {
      auto close = lower(html).find("</script", tag.end);
      if (close == std::string::npos) fail(key + ": unterminated script element");
      std::string body = html.substr(tag.end, close - tag.end);
      bool blank = std::all_of(body.begin(), body.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
      if (!tag.attrs.count("src") || !blank) fail(key + ": inline script");
      if (tag.attrs.count("type") && lower(tag.attrs["type"]) == "module")
        out.module_scripts.push_back(resolve(key, tag.attrs["src"]));
      pos = close;
    }
  }
  return out;
}

void check_style_sheet(const std::string& key, const std::string& css, const std::map<std::string, std::string>& files) {
  size_t pos = 0;
  while ((pos = css.find("url(", pos)) != std::string::npos) {
    pos += 4;
    size_t end = css.find(')', pos);
    if (end == std::string::npos) fail(key + ": unterminated url(");
    std::string ref = css.substr(pos, end - pos);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.front()))) ref.erase(0, 1);
    while (!ref.empty() && std::isspace(static_cast<unsigned char>(ref.back()))) ref.pop_back();
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
      ref = ref.substr(1, ref.size() - 2);
    std::string k = resolve(key, ref);
    if (!k.empty() && !files.count(k)) fail(key + " refers to missing asset " + k);
    pos = end;
  }
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, icon, out_cpp, out_blob;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dist") dist = argv[i + 1];
    else if (a == "--icon") icon = argv[i + 1];
    else if (a == "--out-cpp") out_cpp = argv[i + 1];
    else if (a == "--out-blob") out_blob = argv[i + 1];
    else fail("unknown option " + a);
  }
  if (dist.empty() || icon.empty() || out_cpp.empty() || out_blob.empty())
    fail("usage: pack-assets --dist DIR --icon PNG --out-cpp FILE --out-blob FILE");

  std::map<std::string, std::string> files;  // key -> bytes, sorted by key
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    files["/" + fs::relative(e.path(), dist).generic_string()] = read_all(e.path());
  }
  if (!files.count("/index.html")) fail("the build output has no index.html");

  std::vector<std::string> hashes;
  for (const auto& [key, bytes] : files) {
    if (key.size() > 5 && key.compare(key.size() - 5, 5, ".html") == 0) {
      auto page = check_page(key, bytes, files);
      if (key == "/index.html") {
        if (page.module_scripts.size() != 1) fail("/index.html must load exactly one script module");
        hashes.push_back(script_hash(files.at(page.module_scripts[0])));
      }
    } else if (key.size() > 4 && key.compare(key.size() - 4, 4, ".css") == 0) {
      check_style_sheet(key, bytes, files);
    }
  }

  std::string blob;
  std::ostringstream table;
  for (const auto& [key, bytes] : files) {
    std::string stream = compress(bytes);
    table << "    {" << c_string(key) << ", " << blob.size() << "u, " << stream.size() << "u, " << bytes.size()
          << "u},\n";
    blob += stream;
  }
  size_t icon_offset = blob.size();
  std::string icon_bytes = read_all(icon);
  blob += icon_bytes;
  write_all(out_blob, blob);

  std::ostringstream cpp;
  cpp << "// Generated by tools/pack-assets from the front-end build output. Do not edit.\n"
      << "#include \"shell/asset_table.h\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\nmq_asset_blob:\\n.incbin \\\"" << fs::absolute(out_blob).string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char mq_asset_blob[];\n\n"
      << "namespace shell::assets::generated {\n"
      << "const unsigned char* const kBlob = mq_asset_blob;\n"
      << "const RawEntry kEntries[] = {\n" << table.str() << "};\n"
      << "const std::size_t kEntryCount = " << files.size() << ";\n"
      << "const char* const kScriptHashes[] = {";
  for (const auto& h : hashes) cpp << c_string(h) << ", ";
  cpp << "};\n"
      << "const std::size_t kScriptHashCount = " << hashes.size() << ";\n"
      << "const unsigned char* const kWindowIcon = mq_asset_blob + " << icon_offset << ";\n"
      << "const std::size_t kWindowIconSize = " << icon_bytes.size() << ";\n"
      << "}  // namespace shell::assets::generated\n";
  write_all(out_cpp, cpp.str());
  std::cout << "pack-assets: " << files.size() << " assets, " << blob.size() - icon_bytes.size() << " bytes stored\n";
  return 0;
}
