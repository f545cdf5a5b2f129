// The web login page of a hand-run, in the app's own look: the dark card of its sign-in
// screen, with every style inline (the page loads nothing else).
const STYLE = `
  :root { color-scheme: dark; }
  * { box-sizing: border-box; }
  html, body { height: 100%; margin: 0; }
  body {
    display: flex; align-items: center; justify-content: center; padding: 24px;
    background: radial-gradient(1200px 600px at 50% -10%, rgba(124, 92, 255, 0.18), transparent 60%), #0a0a0b;
    color: #a1a1a8; font: 14px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif;
  }
  .card {
    display: flex; flex-direction: column; gap: 14px; width: 100%; max-width: 380px; padding: 28px;
    border: 1px solid #26262c; border-radius: 14px; background: #131316;
    box-shadow: 0 4px 6px rgba(0, 0, 0, 0.32), 0 12px 32px rgba(0, 0, 0, 0.48);
  }
  .brand { display: flex; align-items: center; gap: 10px; color: #f4f4f5; font-weight: 650; letter-spacing: 0.01em; }
  .mark { width: 28px; height: 28px; border-radius: 8px; background: linear-gradient(135deg, #8e72ff, #5aa9ff); box-shadow: 0 0 18px rgba(124, 92, 255, 0.45); }
  h1 { margin: 4px 0 0; color: #f4f4f5; font-size: 21px; font-weight: 650; }
  p { margin: 0; }
  .who { color: #f4f4f5; font-weight: 600; overflow-wrap: anywhere; }
  .cta {
    display: block; padding: 10px 16px; border-radius: 8px; background: #7c5cff; color: #fff;
    font-weight: 600; text-align: center; text-decoration: none;
  }
  .cta:hover { background: #8e72ff; }
  .cta:focus-visible { outline: 2px solid rgba(124, 92, 255, 0.6); outline-offset: 2px; }
  .note { color: #8b8b95; font-size: 12px; }
`;

/** The page for `who` (already escaped for HTML) that goes back to the app through `link`. */
export function loginPage(who, link) {
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>Kavomate local sign-in</title><style>${STYLE}</style></head><body>` +
    `<main class="card"><div class="brand"><span class="mark" aria-hidden="true"></span>Kavomate</div>` +
    `<h1>You're signed in</h1>` +
    `<p>Signed in as <span class="who">${who}</span> (local test backend).</p>` +
    `<a class="cta" id="back" href="${link}">Return to Kavomate</a>` +
    `<p class="note">Kavomate opens by itself. If it does not, use the button above.</p></main>` +
    `<script>location.href = document.getElementById("back").href;</script></body></html>`
  );
}
