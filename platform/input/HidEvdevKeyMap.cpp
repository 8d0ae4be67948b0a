/*
 * Translates key usages to Linux key codes by looking them up in a fixed table built at compile
 * time. The lookup keeps no state, so calls may come from any thread in any order.
 */
#include "platform/input/HidEvdevKeyMap.h"

#include <array>
#include <linux/input-event-codes.h>
#include <utility>

namespace orvant::input {
namespace {

// Pairs of usage and key code. No fixed offset would do: usages 4 and 5 are neighbours, but KEY_A
// is 30 and KEY_B is 48. The array length must equal the number of pairs, since a larger one would
// add zero pairs that match usage 0. Usages 50, 70 to 72 and 83 to 223 have no entry.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 83> table{{
    {4, KEY_A},           {5, KEY_B},          {6, KEY_C},           {7, KEY_D},         {8, KEY_E},
    {9, KEY_F},           {10, KEY_G},         {11, KEY_H},          {12, KEY_I},        {13, KEY_J},
    {14, KEY_K},          {15, KEY_L},         {16, KEY_M},          {17, KEY_N},        {18, KEY_O},
    {19, KEY_P},          {20, KEY_Q},         {21, KEY_R},          {22, KEY_S},        {23, KEY_T},
    {24, KEY_U},          {25, KEY_V},         {26, KEY_W},          {27, KEY_X},        {28, KEY_Y},
    {29, KEY_Z},          {30, KEY_1},         {31, KEY_2},          {32, KEY_3},        {33, KEY_4},
    {34, KEY_5},          {35, KEY_6},         {36, KEY_7},          {37, KEY_8},        {38, KEY_9},
    {39, KEY_0},          {40, KEY_ENTER},     {41, KEY_ESC},        {42, KEY_BACKSPACE}, {43, KEY_TAB},
    {44, KEY_SPACE},      {45, KEY_MINUS},     {46, KEY_EQUAL},      {47, KEY_LEFTBRACE}, {48, KEY_RIGHTBRACE},
    {49, KEY_BACKSLASH},  {51, KEY_SEMICOLON}, {52, KEY_APOSTROPHE}, {53, KEY_GRAVE},    {54, KEY_COMMA},
    {55, KEY_DOT},        {56, KEY_SLASH},     {57, KEY_CAPSLOCK},   {58, KEY_F1},       {59, KEY_F2},
    {60, KEY_F3},         {61, KEY_F4},        {62, KEY_F5},         {63, KEY_F6},       {64, KEY_F7},
    {65, KEY_F8},         {66, KEY_F9},        {67, KEY_F10},        {68, KEY_F11},      {69, KEY_F12},
    {73, KEY_INSERT},     {74, KEY_HOME},      {75, KEY_PAGEUP},     {76, KEY_DELETE},   {77, KEY_END},
    {78, KEY_PAGEDOWN},   {79, KEY_RIGHT},     {80, KEY_LEFT},       {81, KEY_DOWN},     {82, KEY_UP},
    {224, KEY_LEFTCTRL},  {225, KEY_LEFTSHIFT}, {226, KEY_LEFTALT},  {227, KEY_LEFTMETA}, {228, KEY_RIGHTCTRL},
    {229, KEY_RIGHTSHIFT}, {230, KEY_RIGHTALT}, {231, KEY_RIGHTMETA},
}};

} // namespace

// Scans from the front and returns the first match, so a usage should appear once. Usage 40 gives
// KEY_ENTER; usage 50 runs through the whole table and gives none.
std::optional<std::uint16_t> evdevKeyCode(std::uint16_t hidUsage) {
    for (const auto& [usage, code] : table) {
        if (usage == hidUsage) {
            return code;
        }
    }
    return std::nullopt;
}

} // namespace orvant::input
