// The system the window runs on, as its host tells the page at document start; a page without
// that word (a plain browser) is the Windows program's page. Texts that name the system come in
// one form for each, chosen by `systemText`.
const SYSTEM = window.kestravaHost?.system === 'linux' ? 'linux' : 'windows';

function systemText(texts) {
  return texts[SYSTEM];
}
