import { describe, expect, it } from "vitest";
import { nativeReaderRefusal } from "./fakeShell";

// The same texts as the native reader's tests (tests/util/json_test.cpp,
// tests/platform/shell/bridge_protocol_test.cpp), with its answers.
describe("nativeReaderRefusal", () => {
  it("refuses what the native reader refuses, with its text", () => {
    const cases: Array<[string, string]> = [
      ['"\\ud800"', "unexpected end of hex escape at line 1 column 8"],
      ['"\\ud800\\u0041"', "unexpected end of hex escape at line 1 column 13"],
      ['"\\ud800\\n"', "unexpected end of hex escape at line 1 column 9"],
      ['"\\udc00"', "lone leading surrogate in hex escape at line 1 column 7"],
      ['"\\ude00\\ud83d"', "lone leading surrogate in hex escape at line 1 column 7"],
      ['{"cmd":"x","args":{"s":"ab\\ud83d"}}', "unexpected end of hex escape at line 1 column 33"],
      ['{"cmd":"x","args":{"s":"\\ude00b"}}', "lone leading surrogate in hex escape at line 1 column 30"],
      // Columns count bytes: "é" is two.
      ['["é\\ud83d"]', "unexpected end of hex escape at line 1 column 11"],
      ["[\n1,\n\"\\ud83d\"]", "unexpected end of hex escape at line 3 column 8"],
      ["[".repeat(200), "recursion limit exceeded at line 1 column 128"],
      ['{"cmd":"x","args":{"a":' + "[".repeat(126) + "]".repeat(126) + "}}", "recursion limit exceeded at line 1 column 149"],
      ["1e400", "number out of range at line 1 column 5"],
      ["[-1e400]", "number out of range at line 1 column 7"],
      ["9".repeat(400), "number out of range at line 1 column 400"],
      ['{"cmd":"x","args":{"n":1e400}}', "number out of range at line 1 column 28"],
      ['{"cmd":"x","args":{"n":' + "9".repeat(400) + "}}", "number out of range at line 1 column 423"],
      // The first fault in reading order is the one reported.
      ['[1e400,"\\ud800"]', "number out of range at line 1 column 6"],
    ];
    for (const [text, error] of cases) expect(nativeReaderRefusal(text), text.slice(0, 40)).toBe(error);
  });

  it("reads what the native reader reads", () => {
    const cases = [
      '{"cmd":"x","args":{"s":"\\ud83d\\ude00 and 🎮"}}',
      '"\\\\ud800"', // an escaped backslash, then letters
      '"\\u00e9\\n\\"\\\\"',
      '"[[[[' + "[".repeat(200) + '"',
      '"1e400"',
      '{"cmd":"x","args":{"a":' + "[".repeat(125) + "]".repeat(125) + "}}",
      "[" + "[],".repeat(300) + "{}]",
      "[1e-400, -1.7976931348623157e308, 18446744073709551616, -9223372036854775809, 0.5, -0]",
      JSON.stringify({ deep: { er: [{ still: [1, 2, { fine: true }] }] } }),
    ];
    for (const text of cases) expect(nativeReaderRefusal(text), text.slice(0, 40)).toBeUndefined();
  });
});
