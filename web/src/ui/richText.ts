// Inline rich text: code spans, bold, italics, links and bare web addresses.

export type RichNode =
  | { type: "text"; value: string }
  | { type: "code"; value: string }
  | { type: "strong"; children: RichNode[] }
  | { type: "emphasis"; children: RichNode[] }
  | { type: "link"; href: string; children: RichNode[] };

const ALLOWED_SCHEMES = ["http://", "https://", "mailto:", "kavo://"];

export function isAllowedLinkHref(href: unknown): boolean {
  if (typeof href !== "string" || href === "") return false;
  const lower = href.toLowerCase();
  return ALLOWED_SCHEMES.some((scheme) => lower.startsWith(scheme));
}

/** Web links may be taken over by the caller; other schemes keep the default behaviour. */
export function isWebHref(href: string): boolean {
  const lower = href.toLowerCase();
  return lower.startsWith("http://") || lower.startsWith("https://");
}

const STOP_CHARS = new Set([" ", "\t", "\n", "\r", "\f", "\v", "<", ">", '"', "`", "«", "»", "“", "”", "‘", "’"]);
const TRAILING_PUNCT = new Set([".", ",", "!", "?", ";", ":"]);
const OPENER: Record<string, string> = { ")": "(", "]": "[", "}": "{" };
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

function isStop(ch: string): boolean {
  return STOP_CHARS.has(ch) || /\s/u.test(ch);
}

/** The count of `open` minus `close` never drops below 0 and ends at 0. */
function balanced(text: string, open: string, close: string): boolean {
  let depth = 0;
  for (const ch of text) {
    if (ch === open) depth++;
    else if (ch === close && --depth < 0) return false;
  }
  return depth === 0;
}

function trimAddress(address: string): string {
  let out = address;
  for (;;) {
    const last = out.slice(-1);
    if (TRAILING_PUNCT.has(last)) {
      out = out.slice(0, -1);
      continue;
    }
    const opener = OPENER[last];
    if (opener !== undefined && !balanced(out, opener, last)) {
      out = out.slice(0, -1);
      continue;
    }
    return out;
  }
}

/** The index of the bracket closing the one at `start`, or -1; escaped characters are skipped. */
function matchingBracket(text: string, start: number): number {
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\") {
      i++;
      continue;
    }
    if (ch === "[") depth++;
    else if (ch === "]" && --depth === 0) return i;
  }
  return -1;
}

function schemeAt(text: string, i: number): number {
  const head = text.slice(i, i + 8).toLowerCase();
  if (head.startsWith("https://")) return 8;
  if (head.startsWith("http://")) return 7;
  return 0;
}

export function parseInlineRichText(text: unknown, autolink = false): RichNode[] {
  if (typeof text !== "string" || text === "") return [];
  const nodes: RichNode[] = [];
  let buffer = "";
  const flush = () => {
    if (buffer !== "") nodes.push({ type: "text", value: buffer });
    buffer = "";
  };
  const push = (node: RichNode) => {
    flush();
    nodes.push(node);
  };

  let i = 0;
  while (i < text.length) {
    const ch = text[i]!;
    if (ch === "`") {
      const close = text.indexOf("`", i + 1);
      if (close > i + 1) {
        push({ type: "code", value: text.slice(i + 1, close) });
        i = close + 1;
        continue;
      }
    } else if (ch === "*" && text[i + 1] === "*") {
      const close = text.indexOf("**", i + 2);
      if (close > i + 2) {
        push({ type: "strong", children: parseInlineRichText(text.slice(i + 2, close), autolink) });
        i = close + 2;
        continue;
      }
    } else if (ch === "*") {
      const close = text.indexOf("*", i + 1);
      if (close > i + 1 && text[close + 1] !== "*") {
        push({ type: "emphasis", children: parseInlineRichText(text.slice(i + 1, close), autolink) });
        i = close + 1;
        continue;
      }
    } else if (ch === "[") {
      const close = matchingBracket(text, i);
      if (close > 0 && text[close + 1] === "(") {
        const end = text.indexOf(")", close + 2);
        const label = text.slice(i + 1, close);
        const target = end > 0 ? text.slice(close + 2, end).trim() : "";
        if (end > 0 && label !== "" && target !== "") {
          if (isAllowedLinkHref(target)) {
            push({ type: "link", href: target, children: parseInlineRichText(label, false) });
          } else {
            buffer += text.slice(i, end + 1);
          }
          i = end + 1;
          continue;
        }
      }
    } else if (autolink && (ch === "h" || ch === "H")) {
      const scheme = schemeAt(text, i);
      const before = i > 0 ? text[i - 1]! : "";
      if (scheme > 0 && !(before !== "" && LETTER_OR_DIGIT.test(before))) {
        let end = i;
        while (end < text.length && !isStop(text[end]!)) end++;
        const address = trimAddress(text.slice(i, end));
        if (address.length > scheme && isAllowedLinkHref(address)) {
          push({ type: "link", href: address, children: [{ type: "text", value: address }] });
          i += address.length;
          continue;
        }
      }
    }
    buffer += ch;
    i++;
  }
  flush();
  return nodes;
}

export function parseInlineRichTextAuto(text: unknown): RichNode[] {
  return parseInlineRichText(text, true);
}
