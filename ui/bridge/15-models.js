// The models that can answer a text question, as the service lists them for this key.

const LISTING_PAGES = 10;

// Speech, image, live and embedding models list generateContent too, yet cannot answer a text
// question: offering them would fail the first one.
function answersText(name) {
  return !/(^|-)(tts|image|live|embedding)(-|$)|native-audio/.test(name);
}

async function listModels(call) {
  const names = [];
  let token = '';
  for (let page = 0; page < LISTING_PAGES; page += 1) {
    const query = token ? `&pageToken=${encodeURIComponent(token)}` : '';
    const data = await request(`models?pageSize=100${query}`, call);
    for (const entry of data.models ?? []) {
      const methods = entry?.supportedGenerationMethods;
      if (Array.isArray(methods) && methods.includes('generateContent')) {
        names.push(String(entry.name ?? '').replace(/^models\//, ''));
      }
    }
    token = data.nextPageToken;
    if (!token) break;
  }
  return names.filter((name) => validModel(name) && answersText(name));
}
