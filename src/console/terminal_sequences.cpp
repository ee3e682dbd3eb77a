#include "console/terminal_sequences.h"

namespace zarox::vt {
namespace {

std::string Csi(std::string_view params, std::string_view final_bytes) {
    std::string sequence(kCsi);
    sequence += params;
    sequence += final_bytes;
    return sequence;
}

}  // namespace

std::string CursorPosition(int column, int row) {
    std::string params;
    if (row != 1 || column != 1) params += std::to_string(row);
    if (column != 1) {
        params += ';';
        params += std::to_string(column);
    }
    return Csi(params, "H");
}

std::string CursorColumn(int column) {
    return Csi(std::to_string(column), "G");
}

std::string CursorForward(int count) {
    return Csi(std::to_string(count), "C");
}

std::string CursorBack(int count) {
    return Csi(std::to_string(count), "D");
}

std::string SelectGraphicRendition(std::string_view params) {
    if (params.empty()) return "";
    return Csi(params, "m");
}

std::string CursorShape(int shape) {
    return Csi(std::to_string(shape), " q");
}

std::string WindowSize(int columns, int rows) {
    return Csi("8;" + std::to_string(rows) + ";" + std::to_string(columns), "t");
}

}  // namespace zarox::vt
