#include "ReruVaz/Compression/LzvnDecoder.h"

#include <cstddef>
#include <cstdint>

namespace reruvaz::lzfse {

namespace {

// LZVN opcode kinds by their first byte (L = literal count, M = match length, D = distance):
//   LLMMMDDD DDDDDDDD            small distance: L 0-3, M 3-10, D < 0x600 (D's top bits 0-5)
//   101LLMMM DDDDDDMM DDDDDDDD   medium distance: L 0-3, M 3-34, D < 0x4000
//   LLMMM111 DDDDDDDD DDDDDDDD   large distance: L 0-3, M 3-10, 16-bit little-endian D
//   LLMMM110                     previous distance, L 1-3 (L = 0 gives the codes below)
//   1110LLLL / 11100000 LLLLLLLL literals only: L 1-15 / L+16
//   1111MMMM / 11110000 MMMMMMMM match at the previous distance: M 1-15 / M+16
//   00000110 end of stream, 00001110 and 00010110 no-ops; the rest of 00xxx110, 0111xxxx and
//   1101xxxx are undefined.
enum class Opcode {
    smallDistance,
    mediumDistance,
    largeDistance,
    previousDistance,
    smallLiteral,
    largeLiteral,
    smallMatch,
    largeMatch,
    nop,
    endOfStream,
    undefined
};

Opcode classify(std::uint8_t op)
{
    if (op == 0x06) {
        return Opcode::endOfStream;
    }
    if (op == 0x0E || op == 0x16) {
        return Opcode::nop;
    }
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF)) {
        return Opcode::undefined;
    }
    if (op >= 0xA0 && op <= 0xBF) {
        return Opcode::mediumDistance;
    }
    if (op >= 0xE0) {
        const bool large = (op & 0x0F) == 0;
        if (op < 0xF0) {
            return large ? Opcode::largeLiteral : Opcode::smallLiteral;
        }
        return large ? Opcode::largeMatch : Opcode::smallMatch;
    }
    switch (op & 7) {
    case 7:
        return Opcode::largeDistance;
    case 6:
        return op < 0x40 ? Opcode::undefined : Opcode::previousDistance;
    default:
        return Opcode::smallDistance;
    }
}

// The operands of one opcode.
struct Instruction {
    std::size_t length = 1; // opcode and operand bytes, literals not included
    std::size_t literalCount = 0;
    std::size_t matchLength = 0;
    std::size_t distance = 0;
    bool setsDistance = false; // false: the match uses the previous distance
};

std::size_t instructionLength(Opcode kind)
{
    switch (kind) {
    case Opcode::mediumDistance:
    case Opcode::largeDistance:
        return 3;
    case Opcode::smallDistance:
    case Opcode::largeLiteral:
    case Opcode::largeMatch:
        return 2;
    case Opcode::previousDistance:
    case Opcode::smallLiteral:
    case Opcode::smallMatch:
    case Opcode::nop:
    case Opcode::endOfStream:
    case Opcode::undefined:
        return 1;
    }
    return 1;
}

std::uint8_t byteAt(std::string_view payload, std::size_t offset) { return static_cast<std::uint8_t>(payload[offset]); }

// Reads the instruction at `offset`; false when its operand bytes run past the payload.
bool readInstruction(Opcode kind, std::string_view payload, std::size_t offset, Instruction& ins)
{
    const std::uint8_t op = byteAt(payload, offset);
    ins.length = instructionLength(kind);
    if (ins.length > payload.size() - offset) {
        return false;
    }
    const std::size_t b1 = ins.length > 1 ? byteAt(payload, offset + 1) : 0;
    const std::size_t b2 = ins.length > 2 ? byteAt(payload, offset + 2) : 0;
    switch (kind) {
    case Opcode::smallDistance:
        ins.setsDistance = true;
        ins.literalCount = op >> 6;
        ins.matchLength = ((op >> 3) & 7) + 3;
        ins.distance = (std::size_t { op & 7u } << 8) | b1;
        break;
    case Opcode::mediumDistance:
        ins.setsDistance = true;
        ins.literalCount = (op >> 3) & 3;
        ins.matchLength = ((std::size_t { op & 7u } << 2) | (b1 & 3)) + 3;
        ins.distance = (b2 << 6) | (b1 >> 2);
        break;
    case Opcode::largeDistance:
        ins.setsDistance = true;
        ins.literalCount = op >> 6;
        ins.matchLength = ((op >> 3) & 7) + 3;
        ins.distance = b1 | (b2 << 8);
        break;
    case Opcode::previousDistance:
        ins.literalCount = op >> 6;
        ins.matchLength = ((op >> 3) & 7) + 3;
        break;
    case Opcode::smallLiteral:
        ins.literalCount = op & 0x0F;
        break;
    case Opcode::largeLiteral:
        ins.literalCount = b1 + 16;
        break;
    case Opcode::smallMatch:
        ins.matchLength = op & 0x0F;
        break;
    case Opcode::largeMatch:
        ins.matchLength = b1 + 16;
        break;
    case Opcode::nop:
    case Opcode::endOfStream:
    case Opcode::undefined:
        break;
    }
    return true;
}

} // namespace

Result<void, LzfseError> decodeLzvnBlock(std::string_view payload, LzfseOutput& out)
{
    std::size_t offset = 0;
    std::size_t distance = 0;
    while (offset < payload.size()) {
        const Opcode kind = classify(byteAt(payload, offset));
        if (kind == Opcode::undefined) {
            break;
        }
        if (kind == Opcode::endOfStream) {
            // The end opcode is followed by seven padding bytes that carry nothing; a payload that
            // stops short of them loses no data, so it is not refused.
            if (out.blockRemaining() != 0) {
                break;
            }
            return {};
        }
        Instruction ins;
        if (!readInstruction(kind, payload, offset, ins)) {
            break;
        }
        offset += ins.length;
        if (ins.literalCount > payload.size() - offset
            || !out.appendLiterals(payload.substr(offset, ins.literalCount))) {
            break;
        }
        offset += ins.literalCount;
        if (ins.setsDistance) {
            distance = ins.distance;
        }
        if (ins.matchLength > 0 && !out.appendMatch(distance, ins.matchLength)) {
            break;
        }
    }
    return fail(LzfseError::corruptBlock);
}

} // namespace reruvaz::lzfse
