#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz::vision {

// The folder holding Tesseract's *.traineddata files: $TESSDATA_PREFIX when set and not empty
// (Tesseract's own convention, pointing at the tessdata folder itself), else the first existing of
// /usr/share/tesseract-ocr/5/tessdata and /usr/share/tesseract-ocr/4.00/tessdata, else the first.
std::filesystem::path findTessdataFolder();

// The Tesseract language list ("eng+tur") for the ISO 639 codes the callers use ("en", "tr",
// "en-US", "zh-Hant"). Tesseract's own three-letter names ("eng") are accepted too. Codes without
// a known model, or whose model is not installed in `folder`, are left out; when none remain the
// list is "eng". Only names from a fixed table can reach Tesseract, which turns the name into a
// file path: a code such as "../../tmp/x" cannot make it load a file of the caller's choice.
std::string tesseractLanguages(const std::vector<std::string>& codes, const std::filesystem::path& folder);

} // namespace reruvaz::vision
