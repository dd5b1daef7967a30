// Page side of the desktop features: every call is guarded, so the page also works in a
// plain browser tab, where window.tarnel does not exist.
const resultado = document.getElementById("resultado-nativo");

function mostrar(texto) {
  resultado.textContent = texto;
}

document.getElementById("botao-notificar").addEventListener("click", async () => {
  if (!window.tarnel?.notify) {
    mostrar("window.tarnel não está disponível (navegador comum).");
    return;
  }
  try {
    await window.tarnel.notify("Tarnel", "Olá do aplicativo web local!");
    mostrar("Notificação enviada.");
  } catch (erro) {
    mostrar(`Falhou: ${erro}`);
  }
});
