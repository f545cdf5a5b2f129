import { afterEach, describe, expect, it, vi } from "vitest";
import { installKnowledgeProbe, KNOWLEDGE_PROBE_ID } from "./knowledgeProbe";

afterEach(() => vi.unstubAllGlobals());

describe("the knowledge probe", () => {
  it("is installed only for the test sign-in", () => {
    expect(installKnowledgeProbe(window, "hosted")).toBeUndefined();
    expect(window.__KAVO_KNOWLEDGE_PROBE__).toBeUndefined();
  });

  it("mounts one tab at a time over the page and removes it again", () => {
    vi.stubGlobal("fetch", () => new Promise(() => {}));
    const remove = installKnowledgeProbe(window, "test")!;
    const probe = window.__KAVO_KNOWLEDGE_PROBE__!;
    probe.mountKnowledge({ id: "g", name: "Game" });
    expect(document.querySelectorAll(`#${KNOWLEDGE_PROBE_ID} [data-testid="knowledge-tab"]`)).toHaveLength(1);
    probe.mountMemory({ id: "g", name: "Game" });
    expect(document.querySelectorAll(`#${KNOWLEDGE_PROBE_ID}`)).toHaveLength(1);
    expect(document.querySelector(`#${KNOWLEDGE_PROBE_ID} [data-testid="memory-tab"]`)).not.toBeNull();
    expect(document.querySelector('[data-testid="knowledge-tab"]')).toBeNull();
    remove();
    expect(document.getElementById(KNOWLEDGE_PROBE_ID)).toBeNull();
    expect(window.__KAVO_KNOWLEDGE_PROBE__).toBeUndefined();
  });
});
