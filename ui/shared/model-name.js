// A Gemini model name as the service lists it, without its "models/" prefix (gemini-2.5-flash):
// the only names that the connector sends and the application offers.
const GEMINI_MODEL_NAME = /^gemini-[a-zA-Z0-9.-]+$/;

function validModel(name) {
  return typeof name === 'string' && GEMINI_MODEL_NAME.test(name);
}
