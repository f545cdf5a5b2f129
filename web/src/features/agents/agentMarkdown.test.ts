import { describe, expect, it } from "vitest";
import { renderAgentMarkdown } from "./agentMarkdown";

describe("renderAgentMarkdown", () => {
  it.each([
    ["blank", "  \n ", ""],
    ["heading and inline marks", "## Use **fire** and *dodge* `now`", "<h2>Use <strong>fire</strong> and <em>dodge</em> <code>now</code></h2>"],
    ["list kinds and a blank line end lists", "- a\n* b\n1. c\n\npara", "<ul><li>a</li><li>b</li></ul>\n<ol><li>c</li></ol>\n<p>para</p>"],
    ["quote lines joined", "> one\n>two", "<blockquote>one<br>two</blockquote>"],
    [
      "table",
      "| Boss | Weak |\n|---|:-:|\n| Golem | fire |\nafter",
      "<table><thead><tr><th>Boss</th><th>Weak</th></tr></thead><tbody><tr><td>Golem</td><td>fire</td></tr></tbody></table>\n<p>after</p>",
    ],
    ["a fence keeps its text and takes no inline marks", "```\n**x** <b>\n```\nend", "<pre><code>**x** &lt;b&gt;</code></pre>\n<p>end</p>"],
    ["an unclosed fence takes the rest", "```js\na\n# b", "<pre><code>a\n# b</code></pre>"],
    ["CR LF lines", "a\r\nb", "<p>a</p>\n<p>b</p>"],
  ])("%s", (_n, input, html) => {
    expect(renderAgentMarkdown(input)).toBe(html);
  });

  it.each([
    "<script>alert(1)</script>",
    '<img src=x onerror="alert(1)">',
    "**<a href=\"javascript:alert(1)\" onclick='x()'>go</a>**",
    "| <svg onload=alert(1)> | b |\n|---|---|\n| <iframe> | c |",
    "> <div onmouseover=\"steal()\">",
    "- `<script>`",
  ])("no tag or handler of the text survives: %s", (input) => {
    const host = document.createElement("div");
    host.innerHTML = renderAgentMarkdown(input);
    expect(host.querySelector("script, img, a, svg, iframe, div")).toBeNull();
    for (const el of host.querySelectorAll("*")) expect(el.attributes.length).toBe(0);
    expect(host.textContent).toContain("<");
  });
});
