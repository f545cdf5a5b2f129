import { describe, expect, it } from "vitest";
import { isAllowedLinkHref, parseInlineRichText, parseInlineRichTextAuto, type RichNode } from "./richText";

const t = (value: string): RichNode => ({ type: "text", value });
const link = (href: string, children: RichNode[] = [t(href)]): RichNode => ({ type: "link", href, children });

describe("parseInlineRichText", () => {
  const cases: Array<[string, unknown, boolean, RichNode[]]> = [
    ["empty input", "", false, []],
    ["non-text input", 42, false, []],
    ["plain text", "hello", false, [t("hello")]],
    ["code span", "run `ls -l` now", false, [t("run "), { type: "code", value: "ls -l" }, t(" now")]],
    ["empty code pair stays text", "a `` b", false, [t("a `` b")]],
    ["unclosed backtick", "a ` b", false, [t("a ` b")]],
    ["bold", "**big** deal", false, [{ type: "strong", children: [t("big")] }, t(" deal")]],
    ["empty bold stays text", "a **** b", false, [t("a **** b")]],
    ["italics", "*soft*", false, [{ type: "emphasis", children: [t("soft")] }]],
    ["bold inside italics parsed", "**a *b* c**", false, [
      { type: "strong", children: [t("a "), { type: "emphasis", children: [t("b")] }, t(" c")] },
    ]],
    ["single asterisk before a double one opens nothing", "*a **b**", false, [
      t("*a "), { type: "strong", children: [t("b")] },
    ]],
    ["link", "see [docs](https://x.io/a) here", false, [t("see "), link("https://x.io/a", [t("docs")]), t(" here")]],
    ["link target trimmed", "[a]( https://x.io )", false, [link("https://x.io", [t("a")])]],
    ["kavo link", "[open](kavo://settings)", false, [link("kavo://settings", [t("open")])]],
    ["mailto link", "[mail](MAILTO:a@b.c)", false, [link("MAILTO:a@b.c", [t("mail")])]],
    ["disallowed scheme becomes text", "x [bad](javascript:alert(1)) y", false, [t("x [bad](javascript:alert(1)) y")]],
    ["nested brackets in label", "[a [b] c](http://x.io)", false, [link("http://x.io", [t("a [b] c")])]],
    ["escaped bracket in label keeps backslash", "[a \\] b](http://x.io)", false, [link("http://x.io", [t("a \\] b")])]],
    ["empty label is text", "[](http://x.io)", false, [t("[](http://x.io)")]],
    ["bracket without target is text", "[a] b", false, [t("[a] b")]],
    ["label is parsed without autolink", "[http://a.io](http://b.io)", true, [link("http://b.io", [t("http://a.io")])]],
    ["bare address off without autolink", "go http://x.io", false, [t("go http://x.io")]],
    ["bare address", "go https://x.io/p?q=1 now", true, [t("go "), link("https://x.io/p?q=1"), t(" now")]],
    ["trailing dot trimmed", "at https://x.io.", true, [t("at "), link("https://x.io"), t(".")]],
    ["trailing punctuation trimmed repeatedly", "https://x.io/a?!.", true, [link("https://x.io/a"), t("?!.")]],
    ["unbalanced closing paren trimmed", "(see https://x.io/a)", true, [t("(see "), link("https://x.io/a"), t(")")]],
    ["balanced parens kept", "https://en.wikipedia.org/wiki/Foo_(bar)", true, [link("https://en.wikipedia.org/wiki/Foo_(bar)")]],
    ["stop at quote marks", "«https://x.io»", true, [t("«"), link("https://x.io"), t("»")]],
    ["upper-case scheme", "HTTP://X.IO", true, [link("HTTP://X.IO")]],
    ["preceded by a letter is not linked", "xhttps://x.io", true, [t("xhttps://x.io")]],
    ["preceded by a non-latin letter is not linked", "яhttps://x.io", true, [t("яhttps://x.io")]],
    ["scheme alone is not linked", "see https:// now", true, [t("see https:// now")]],
    ["address inside bold", "**https://x.io**", true, [{ type: "strong", children: [link("https://x.io")] }]],
  ];
  for (const [name, input, auto, expected] of cases) {
    it(name, () => {
      expect(parseInlineRichText(input, auto)).toEqual(expected);
    });
  }

  it("the auto form links bare addresses", () => {
    expect(parseInlineRichTextAuto("https://x.io")).toEqual([link("https://x.io")]);
  });
});

describe("isAllowedLinkHref", () => {
  const cases: Array<[unknown, boolean]> = [
    ["http://a", true],
    ["HTTPS://a", true],
    ["mailto:a@b", true],
    ["Kavo://x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["//x.io", false],
    ["", false],
    [null, false],
  ];
  for (const [href, allowed] of cases) {
    it(`${String(href)} → ${allowed}`, () => expect(isAllowedLinkHref(href)).toBe(allowed));
  }
});
