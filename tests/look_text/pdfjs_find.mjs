// Reads a PDF with pdf.js the way its viewer does: prints the text content of
// each page and, for each query, the number of matches its find bar reports
// (the viewer's own find controller).
//
//   node pdfjs_find.mjs FILE.pdf [QUERY ...]
//
// Output, one line each: "page N: TEXT" (JSON string of the page's text
// items, a line feed where pdf.js ends a line), then "found COUNT: QUERY".
// Exits with 77 when pdf.js is not installed (tests skip then), 1 on errors.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, "node", "node_modules", "pdfjs-dist");
if (!fs.existsSync(path.join(dist, "legacy", "build", "pdf.mjs"))) {
  console.error(`pdf.js is not installed in ${dist}`);
  process.exit(77);
}

const [file, ...queries] = process.argv.slice(2);
if (!file) {
  console.error("usage: node pdfjs_find.mjs FILE.pdf [QUERY ...]");
  process.exit(1);
}

const pdfjs = await import(pathToFileURL(path.join(dist, "legacy", "build", "pdf.mjs")).href);

// The viewer module touches a few browser objects when it is loaded; the find
// controller itself only needs the event bus and the link service.
globalThis.pdfjsLib = pdfjs;
globalThis.window ??= globalThis;
globalThis.navigator ??= { userAgent: "", platform: "", language: "en-US" };
globalThis.requestAnimationFrame ??= (callback) => setTimeout(callback, 0);
globalThis.cancelAnimationFrame ??= (handle) => clearTimeout(handle);
globalThis.document ??= {
  documentElement: { style: {} },
  createElement: () => ({ style: {}, append() {}, setAttribute() {} }),
  addEventListener() {},
  removeEventListener() {},
};
const viewer = await import(pathToFileURL(path.join(dist, "legacy", "web", "pdf_viewer.mjs")).href);

const data = new Uint8Array(fs.readFileSync(file));
const pdf = await pdfjs.getDocument({
  data,
  cMapUrl: path.join(dist, "cmaps") + path.sep,
  cMapPacked: true,
  standardFontDataUrl: path.join(dist, "standard_fonts") + path.sep,
  useSystemFonts: false,
  verbosity: 0,
}).promise;

for (let n = 1; n <= pdf.numPages; ++n) {
  const page = await pdf.getPage(n);
  const content = await page.getTextContent();
  const text = content.items.map((item) => item.str + (item.hasEOL ? "\n" : "")).join("");
  console.log(`page ${n}: ${JSON.stringify(text)}`);
}

// The find bar: a search over all pages, answered by the count of matches.
async function find(query) {
  const eventBus = new viewer.EventBus();
  const linkService = new viewer.PDFLinkService({ eventBus });
  linkService.setDocument(pdf);
  // No pages are shown: the viewer is only asked for the current page.
  linkService.setViewer({ currentPageNumber: 1, pagesRotation: 0, isInPresentationMode: false });
  const controller = new viewer.PDFFindController({ eventBus, linkService });
  controller.setDocument(pdf);
  eventBus.dispatch("find", {
    source: null,
    type: "",
    query,
    caseSensitive: false,
    entireWord: false,
    highlightAll: true,
    findPrevious: false,
    matchDiacritics: false,
  });
  // The controller searches each page once its text is extracted; the
  // matches it keeps per page are what the find bar counts.
  const deadline = Date.now() + 20000;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await sleep(300);  // the find bar waits 250 ms after typing
  while (Date.now() < deadline) {
    const extracted = controller._extractTextPromises.length === pdf.numPages;
    if (extracted && controller._pendingFindMatches.size === 0) break;
    await sleep(20);
  }
  await Promise.all(controller._extractTextPromises);
  await sleep(20);
  return controller.pageMatches.reduce((total, matches) => total + (matches?.length ?? 0), 0);
}

for (const query of queries) {
  console.log(`found ${await find(query)}: ${query}`);
}
await pdf.destroy();
process.exit(0);
