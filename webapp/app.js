// Page side of the desktop features: every call is guarded, so the page also works in a
// plain browser tab, where window.tarnel does not exist.
const tarnel = window.tarnel;
const resultado = document.getElementById("resultado-nativo");
let ultimoArquivo = null;

function mostrar(texto) {
  resultado.textContent = texto;
}

function ao(id, acao) {
  document.getElementById(id).addEventListener("click", async () => {
    if (!tarnel) {
      mostrar("window.tarnel não está disponível (navegador comum).");
      return;
    }
    try {
      await acao();
    } catch (erro) {
      mostrar(`Falhou: ${erro}`);
    }
  });
}

ao("botao-entrar", () => {
  tarnel.openExternal(new URL("entrar.html", location.href).href);
  mostrar("A página de entrada abriu no navegador.");
});

ao("botao-notificar", async () => {
  await tarnel.notify("Tarnel", "Olá do aplicativo web local!");
  mostrar("Notificação enviada.");
});

ao("botao-atencao", () => {
  mostrar("Troque de janela: o Tarnel vai pedir atenção em 3 segundos.");
  setTimeout(() => tarnel.attention(), 3000);
});

ao("botao-abrir", () => {
  tarnel.openExternal("https://example.com/");
  mostrar("example.com abriu no navegador.");
});

ao("botao-salvar", async () => {
  const texto = `Salvo pelo Tarnel em ${new Date().toLocaleString("pt-BR")}\n`;
  const dados = btoa(String.fromCharCode(...new TextEncoder().encode(texto)));
  const caminho = await tarnel.saveFile("tarnel-demo.txt", dados);
  if (caminho === null) {
    mostrar("Nada foi salvo.");
    return;
  }
  ultimoArquivo = caminho;
  document.getElementById("botao-mostrar").disabled = false;
  mostrar(`Salvo em ${caminho}`);
});

ao("botao-mostrar", () => {
  tarnel.reveal(ultimoArquivo);
  mostrar(`Mostrando ${ultimoArquivo} no gerenciador de arquivos.`);
});

function mostrarAtualizacao(estado) {
  const texto = {
    idle: "sem verificação ainda",
    checking: "procurando…",
    "up-to-date": "você tem a versão mais nova",
    downloading: "baixando…",
    downloaded: `versão ${estado.latest} baixada`,
    error: `erro: ${estado.error}`,
  }[estado.status] ?? estado.status;
  document.getElementById("estado-atualizacao").textContent = `${texto} (versão ${estado.version})`;
  const barra = document.getElementById("progresso-atualizacao");
  barra.hidden = estado.status !== "downloading" && estado.status !== "downloaded";
  barra.value = estado.progress ?? 0;
  document.getElementById("botao-instalar").disabled = estado.status !== "downloaded";
}

ao("botao-procurar", async () => mostrarAtualizacao(await tarnel.updates.check()));

ao("botao-instalar", async () => {
  const estado = await tarnel.updates.install();
  mostrarAtualizacao(estado);
});

if (tarnel) {
  const ambiente = document.getElementById("ambiente");
  for (const [nome, valor] of Object.entries({
    desktop: tarnel.desktop,
    shell: tarnel.shell,
    platform: tarnel.platform,
    scheme: tarnel.scheme,
  })) {
    ambiente.insertAdjacentHTML("beforeend", "<dt></dt><dd></dd>");
    ambiente.lastElementChild.previousElementSibling.textContent = nome;
    ambiente.lastElementChild.textContent = String(valor);
  }
  tarnel.updates.onChange(mostrarAtualizacao);
  tarnel.updates.state().then(mostrarAtualizacao, (erro) => mostrar(`Falhou: ${erro}`));
}
