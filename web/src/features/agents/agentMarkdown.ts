// The Markdown of agent texts as HTML: everything is escaped first, so no tag or
// attribute of the text itself reaches the page; only the markup added here does.

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ENTITIES[c]!);
}

function inline(escaped: string): string {
  return escaped
    .replace(/`([^`]+)`/g, "<code>$1</code>")
    .replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>")
    .replace(/(^|[^*])\*([^*]+)\*(?!\*)/g, "$1<em>$2</em>");
}

const FENCE = /^```/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^[-*]\s+(.*)$/;
const NUMBERED = /^\d+\.\s+(.*)$/;

function isSeparator(line: string): boolean {
  if (!/^[\s|:-]+$/.test(line) || !/[:-]/.test(line)) return false;
  const inner = line.trim().replace(/^\|/, "");
  return inner.includes("|");
}

function cells(line: string): string[] {
  return line
    .trim()
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((c) => c.trim());
}

export function renderAgentMarkdown(text: string): string {
  if (text.trim() === "") return "";
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const blocks: string[] = [];
  let list: { kind: "ul" | "ol"; items: string[] } | null = null;
  const closeList = () => {
    if (!list) return;
    blocks.push(`<${list.kind}>${list.items.map((i) => `<li>${i}</li>`).join("")}</${list.kind}>`);
    list = null;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const trimmed = line.trim();
    if (FENCE.test(trimmed)) {
      closeList();
      const body: string[] = [];
      for (i++; i < lines.length && !FENCE.test(lines[i]!.trim()); i++) body.push(lines[i]!);
      blocks.push(`<pre><code>${escapeHtml(body.join("\n"))}</code></pre>`);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      closeList();
      const level = heading[1]!.length;
      blocks.push(`<h${level}>${inline(escapeHtml(heading[2]!))}</h${level}>`);
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && isSeparator(lines[i + 1]!)) {
      closeList();
      const head = cells(line).map((c) => `<th>${inline(escapeHtml(c))}</th>`).join("");
      const rows: string[] = [];
      for (i += 2; i < lines.length && lines[i]!.includes("|") && !isSeparator(lines[i]!); i++) {
        rows.push(`<tr>${cells(lines[i]!).map((c) => `<td>${inline(escapeHtml(c))}</td>`).join("")}</tr>`);
      }
      i--;
      blocks.push(`<table><thead><tr>${head}</tr></thead><tbody>${rows.join("")}</tbody></table>`);
      continue;
    }
    if (line.startsWith(">")) {
      closeList();
      const quoted: string[] = [];
      for (; i < lines.length && lines[i]!.startsWith(">"); i++) quoted.push(inline(escapeHtml(lines[i]!.replace(/^> ?/, ""))));
      i--;
      blocks.push(`<blockquote>${quoted.join("<br>")}</blockquote>`);
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      const kind = bullet ? "ul" : "ol";
      if (list && list.kind !== kind) closeList();
      if (!list) list = { kind, items: [] };
      list.items.push(inline(escapeHtml((bullet ?? numbered)![1]!)));
      continue;
    }
    if (trimmed === "") {
      closeList();
      continue;
    }
    closeList();
    blocks.push(`<p>${inline(escapeHtml(line))}</p>`);
  }
  closeList();
  return blocks.join("\n");
}
