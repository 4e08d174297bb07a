// Opens a PDF with pdf.js, with the password read from the first line of
// standard input (never from the command line), and prints the page count
// and the text of each page.
//
//   node pdfjs_open.mjs FILE.pdf < password
//
// Output: "pages N", then "page N: TEXT" (JSON string) for each page.
// Exits with 0 when the file opened, 2 when pdf.js refused the password,
// 77 when pdf.js is not installed (tests skip then), 1 on other errors.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, "node", "node_modules", "pdfjs-dist");
if (!fs.existsSync(path.join(dist, "legacy", "build", "pdf.mjs"))) {
  console.error(`pdf.js is not installed in ${dist}`);
  process.exit(77);
}
const [file] = process.argv.slice(2);
if (!file) {
  console.error("usage: node pdfjs_open.mjs FILE.pdf < password");
  process.exit(1);
}
const input = fs.readFileSync(0, "utf8");
const newline = input.indexOf("\n");
const password = newline >= 0 ? input.slice(0, newline) : input;

const pdfjs = await import(pathToFileURL(path.join(dist, "legacy", "build", "pdf.mjs")).href);
const task = pdfjs.getDocument({
  data: new Uint8Array(fs.readFileSync(file)),
  password,
  standardFontDataUrl: path.join(dist, "standard_fonts") + path.sep,
  useSystemFonts: false,
  verbosity: 0,
});
// A wrong password is asked again through this callback: give up at once.
task.onPassword = () => task.destroy().then(() => process.exit(2));
let pdf;
try {
  pdf = await task.promise;
} catch (error) {
  console.error(String(error));
  process.exit(error?.name === "PasswordException" ? 2 : 1);
}
console.log(`pages ${pdf.numPages}`);
for (let n = 1; n <= pdf.numPages; ++n) {
  const content = await (await pdf.getPage(n)).getTextContent();
  console.log(`page ${n}: ${JSON.stringify(content.items.map((item) => item.str).join(" "))}`);
}
await pdf.destroy();
process.exit(0);
