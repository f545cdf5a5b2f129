// The companion guide, the character contract and the Lottie starter template.
import { saveDocument } from "../../native/saveDocument";

export type CompanionDocumentKey = "companion-visuals-guide" | "kavo-character-contract";

const EN_GUIDE = `# Companion visuals

A companion is the small visual in the overlay that follows what the assistant is doing.

## Three tiers

1. **Built in**: the classic orb, or a built-in character.
2. **Images per state**: one image for each state. PNG is a still image; WebP or GIF loop. WebP is preferred.
3. **One character file**: a Rive \`.riv\`, or a Lottie \`.lottie\` or \`.json\`, that handles every state by itself.

## Assets

- Square (1:1) with a transparent background, 256×256 (or 512×512).
- The overlay scales them down to the size chosen for the agent.

## States

| Number | State |
|---|---|
| 0 | idle |
| 1 | listening |
| 2 | thinking |
| 3 | speaking |
| 4 | muted |
| 5 | error |

Offline is drawn by the system.

Several images for one state play at random or in order. Images and the classic orb cross-fade between states; the transition speed setting sets the fade and also scales a character's playback.

Characters follow the Kavo Character Contract: download it below.
`;

const RU_GUIDE = `# Визуалы компаньона

Компаньон — небольшой визуал в оверлее, который следует за тем, что делает ассистент.

## Три уровня

1. **Встроенный**: классическая сфера или встроенный персонаж.
2. **Картинки по состояниям**: по одной картинке на состояние. PNG — статичная картинка; WebP или GIF зацикливаются. Лучше WebP.
3. **Один файл персонажа**: Rive \`.riv\` или Lottie \`.lottie\` / \`.json\`, который сам обрабатывает все состояния.

## Файлы

- Квадратные (1:1) с прозрачным фоном, 256×256 (или 512×512).
- Оверлей уменьшает их до размера, выбранного для агента.

## Состояния

| Номер | Состояние |
|---|---|
| 0 | idle |
| 1 | listening |
| 2 | thinking |
| 3 | speaking |
| 4 | muted |
| 5 | error |

Состояние offline рисует система.

Несколько картинок одного состояния проигрываются случайно или по порядку. Картинки и классическая сфера плавно сменяют друг друга; настройка скорости перехода задаёт эту смену и также масштабирует воспроизведение персонажа.

Персонажи следуют Контракту персонажа Kavo — скачайте его ниже.
`;

const EN_CONTRACT = `# Kavo Character Contract v1

## Rive

- A state machine named exactly \`Kavo\`.
- A number input named exactly \`state\`, set from 0 to 5: 0 idle, 1 listening, 2 thinking, 3 speaking, 4 muted, 5 error.

## Lottie

- Animations, segments or markers named \`idle\`, \`listening\`, \`thinking\`, \`speaking\`, \`muted\`, \`error\`.

## Both

- A square composition of 256×256 or 512×512.
- Test it at 32 and 64 px.
- You must hold the rights to the art you import.
`;

const RU_CONTRACT = `# Контракт персонажа Kavo v1

## Rive

- Машина состояний с именем ровно \`Kavo\`.
- Числовой вход с именем ровно \`state\`, значения от 0 до 5: 0 idle, 1 listening, 2 thinking, 3 speaking, 4 muted, 5 error.

## Lottie

- Анимации, сегменты или маркеры с именами \`idle\`, \`listening\`, \`thinking\`, \`speaking\`, \`muted\`, \`error\`.

## Для обоих

- Квадратная композиция 256×256 или 512×512.
- Проверьте на 32 и 64 px.
- У вас должны быть права на импортируемую графику.
`;

const DOCUMENTS: Record<CompanionDocumentKey, Record<string, string>> = {
  "companion-visuals-guide": { en: EN_GUIDE, ru: RU_GUIDE },
  "kavo-character-contract": { en: EN_CONTRACT, ru: RU_CONTRACT },
};

/** The document in a language: the pseudo-language en-XX and a language without a text give English. */
export function companionDocument(key: CompanionDocumentKey, language: string): { language: string; text: string } {
  const texts = DOCUMENTS[key];
  const lang = language === "en-XX" ? "en" : language;
  if (Object.hasOwn(texts, lang)) return { language: lang, text: texts[lang]! };
  return { language: "en", text: texts.en! };
}

const MARKERS = ["idle", "listening", "thinking", "speaking", "muted", "error"] as const;

const EASE = { i: { x: [0.5], y: [0.5] }, o: { x: [0.5], y: [0.5] } };

/** A Lottie document to start a character from: six state markers and a breathing orb. */
export function lottieTemplate(): unknown {
  return {
    v: "5.9.6",
    fr: 30,
    ip: 0,
    op: 180,
    w: 240,
    h: 240,
    nm: "Kavo Companion Template",
    ddd: 0,
    assets: [],
    markers: MARKERS.map((cm, i) => ({ tm: i * 30, cm, dr: 30 })),
    layers: [
      {
        ddd: 0,
        ind: 1,
        ty: 4,
        nm: "orb",
        sr: 1,
        ip: 0,
        op: 180,
        st: 0,
        bm: 0,
        ks: {
          o: { a: 0, k: 100 },
          r: { a: 0, k: 0 },
          p: { a: 0, k: [120, 120, 0] },
          a: { a: 0, k: [0, 0, 0] },
          s: {
            a: 1,
            k: [
              { t: 0, s: [75, 75, 100], ...EASE },
              { t: 90, s: [105, 105, 100], ...EASE },
              { t: 180, s: [75, 75, 100] },
            ],
          },
        },
        shapes: [
          {
            ty: "gr",
            nm: "orb-group",
            it: [
              { ty: "el", nm: "ellipse", p: { a: 0, k: [0, 0] }, s: { a: 0, k: [140, 140] } },
              { ty: "fl", nm: "fill", c: { a: 0, k: [0.482, 0.42, 1, 1] }, o: { a: 0, k: 100 }, r: 1 },
              {
                ty: "tr",
                p: { a: 0, k: [0, 0] },
                a: { a: 0, k: [0, 0] },
                s: { a: 0, k: [100, 100] },
                r: { a: 0, k: 0 },
                o: { a: 0, k: 100 },
              },
            ],
          },
        ],
      },
    ],
  };
}

/**
 * Saves a text as the file `name` where the user says, through the shell's save dialog;
 * the shell drops downloads of its pages. Null when the user cancelled.
 */
export function downloadTextFile(name: string, text: string, title: string): Promise<string | null> {
  return saveDocument(name, text, title).catch((e: unknown) => {
    console.error(`[companion] saving ${name} failed:`, e);
    return null;
  });
}
