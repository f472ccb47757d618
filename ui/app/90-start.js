// Start-up. The order of registration decides the order in which listeners see a click:
// the connector's link listener, the conversation actions, the service actions, then the rest.
document.addEventListener('submit', onSubmit);
document.addEventListener('click', clickDispatcher(CONVERSATION_ACTIONS, true), true);
document.addEventListener('change', onChange);
document.addEventListener('click', clickDispatcher(GENERAL_ACTIONS, false));
document.getElementById('photo-input').addEventListener('change', onPhotoInput);
window.addEventListener('pagehide', onPageHide);
render();
// The connector's callbacks are function declarations of the area files, defined by now.
document.addEventListener('click', clickDispatcher(SERVICE_ACTIONS, true), true);
readNativeStatus();
render();
